// SPDX-License-Identifier: MIT
// The patient search.
#include "PatientSearch.h"

#include "orca/answers/AnswerText.h"

#include "core/TextRules.h"
#include "orca/OrcaRequests.h"

// Turns what is typed in the search controls into a search command, and the data the caller
// fetched into a result to show. BtnSearchClick cleans the text and picks the kind; its chart
// number then goes to SearchByChartNumber, its name to SearchByName. Both hand back either a
// message or a find, and hold no state between calls. The order of the items here must match the
// values of SearchKind, since the combo index is compared with them.
QStringList searchKindItems()
{
    return {QStringLiteral("カルテ番号"), QStringLiteral("漢字氏名")};
}

Qt::InputMethodHints searchInputHints(int comboIndex)
{
    if (comboIndex == int(SearchKind::ChartNumber))
        return Qt::ImhDigitsOnly;
    return Qt::ImhNone;
}

bool searchInputMethodEnabled(int comboIndex)
{
    return comboIndex != int(SearchKind::ChartNumber);
}

QString foldChartNumber(const QString& typed)
{
    QString text = typed;
    for (QChar& c : text) {
        // The offset from U+FF10 is the digit itself: U+FF13 gives 3, hence '3'.
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(u'0' + (c.unicode() - 0xFF10));
    }
    const auto isBlankChar = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text.at(begin)))
        ++begin;
    while (end > begin && isBlankChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool startsSearch(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

std::optional<SearchCommand> BtnSearchClick(int comboIndex, const QString& editText)
{
    if (comboIndex == int(SearchKind::ChartNumber)) {
        const QString id = foldChartNumber(editText);
        // Tested after folding, so that a field holding only full-width blanks sends no request.
        if (id.isEmpty())
            return std::nullopt;
        return SearchCommand{SearchKind::ChartNumber, id};
    }
    const QString text = trimText(editText);
    if (text.isEmpty())
        return std::nullopt;
    if (comboIndex == int(SearchKind::Name))
        return SearchCommand{SearchKind::Name, text};
    // Reached for an index that is neither kind, such as -1 when nothing is selected.
    return std::nullopt;
}

QString patientGetPath(const QString& id)
{
    return OrcaPaths::patientGet(id);
}

ChartNumberSearch SearchByChartNumber(const QString& stURL, const QString& id,
                                      const std::function<std::optional<QByteArray>(const QString& path)>& patientGet)
{
    ChartNumberSearch result;
    if (isBlank(stURL)) {
        result.message = SearchMessage{Ui::MessageKind::Warning, kSearchNoUrlMessage};
        return result;
    }
    const std::optional<QByteArray> answer = patientGet(patientGetPath(id));
    if (!answer) {
        result.message = SearchMessage{Ui::MessageKind::Warning, kSearchRequestFailedMessage};
        return result;
    }
    const QString name = PatientGetWholeName(*answer);
    // An answer without a usable name counts as no such patient, so a result with an ID also has a
    // name.
    if (isBlank(name)) {
        result.message = SearchMessage{Ui::MessageKind::Information, kSearchNotFoundMessage};
        return result;
    }
    result.id = id;
    result.name = name;
    return result;
}

std::optional<TainMonthAfterSearch> tainMonthAfterSearch(const QStringList& monthList)
{
    if (monthList.isEmpty())
        return std::nullopt;
    const QString month = monthList.last();
    // Position 4, the separator, is skipped: "2024-05" gives "2024" and "05".
    return TainMonthAfterSearch{month, month.mid(0, 4) + QStringLiteral("年") + month.mid(5, 2) + QStringLiteral("月")};
}

QList<PatientMatch> patientCacheMatches(const QByteArray& cacheFile, const QString& text)
{
    QList<PatientMatch> matches;
    // The cache's lines read as every other answer text: UTF-8, a byte-order mark skipped,
    // lines ended by CR LF, LF or a lone CR.
    for (const QString& line : answerLines(cacheFile)) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        // Later commas stay in the name: "12,A,B" gives ID "12" and name "A,B".
        const QString name = line.mid(comma + 1);
        if (name.contains(text, Qt::CaseSensitive))
            matches.append({line.left(comma), name});
    }
    return matches;
}

NameSearch SearchByName(const std::optional<QByteArray>& cacheFile, const QString& text)
{
    NameSearch result;
    if (!cacheFile) {
        result.message = SearchMessage{Ui::MessageKind::Information, kSearchNoCacheMessage};
        return result;
    }
    const QList<PatientMatch> matches = patientCacheMatches(*cacheFile, text);
    // Exactly one of the three members is filled, so the caller can branch on whichever is set. An
    // empty cache file ends here as not found, unlike a missing one.
    if (matches.isEmpty())
        result.message = SearchMessage{Ui::MessageKind::Information, kSearchNotFoundMessage};
    else if (matches.size() == 1)
        result.chartNumber = matches.first().id;
    else
        result.matches = matches;
    return result;
}

QList<QStringList> searchResultRows(const QList<PatientMatch>& matches)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < matches.size(); ++i)
        rows.append({QString::number(i + 1), matches.at(i).id, matches.at(i).name, QString()});
    return rows;
}
