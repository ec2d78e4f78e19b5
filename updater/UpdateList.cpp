// SPDX-License-Identifier: MIT
// The update list "UList" of the update site and the version and date rules around it.
#include "UpdateList.h"

#include "core/IniFile.h"
#include "core/LineSplitter.h"
#include "core/TextRules.h"

#include <QStringDecoder>

#include <limits>

namespace {

// Covers the space and the control characters below it, so a tab or a leftover carriage return
// also separates fields.
bool isBlankChar(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QStringList splitUpdateListLine(const QString& line)
{
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < n && isBlankChar(line.at(pos)))
            ++pos;
    };
    skipBlanks();
    while (pos < n) {
        QString field;
        if (line.at(pos) == QLatin1Char('"')) {
            ++pos;
            while (pos < n) {
                if (line.at(pos) == QLatin1Char('"')) {
                    // A doubled quote adds one quote and the field goes on; a single one ends it.
                    // A field whose closing quote is missing runs to the end of the line.
                    if (pos + 1 < n && line.at(pos + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += line.at(pos++);
            }
        } else {
            // Stays empty when the field starts at a comma. The comma is consumed below, so the
            // loop still moves forward.
            const qsizetype start = pos;
            while (pos < n && !isBlankChar(line.at(pos)) && line.at(pos) != QLatin1Char(','))
                ++pos;
            field = line.mid(start, pos - start);
        }
        fields.append(field);
        skipBlanks();
        if (pos < n && line.at(pos) == QLatin1Char(',')) {
            // The outer loop ends once the position reaches the end of the line, so the empty
            // field after a last comma has to be added here.
            if (pos + 1 == n)
                fields.append(QString());
            ++pos;
            skipBlanks();
        }
    }
    return fields;
}

QString decodeUpdateList(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // Stateless makes a sequence cut off at the end count as an error, instead of being held back
    // for a further call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return decodeCp932(bytes);
}

QList<UpdateListEntry> readUpdateList(const QByteArray& bytes)
{
    QList<UpdateListEntry> entries;
    for (const QString& line : splitLines(decodeUpdateList(bytes))) {
        const QStringList fields = splitUpdateListLine(line);
        if (fields.isEmpty())
            continue;
        UpdateListEntry entry;
        // Quoted fields can still carry blanks at their ends, which would spoil the name
        // comparisons later.
        entry.name = trimText(fields.at(0));
        if (fields.size() > 1)
            entry.latest = trimText(fields.at(1));
        entries.append(entry);
    }
    return entries;
}

int VersionToNumber(const QString& version)
{
    const QString text = trimText(version);
    QString parts[4];
    int filled = 0;
    QString current;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            // Only the first three parts are kept here; from a fourth dot on, the part before it
            // is dropped.
            if (filled < 3)
                parts[filled++] = current;
            current.clear();
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            current += c;
        }
    }
    if (current.size() == 1)
        current.prepend(QStringLiteral("00"));
    else if (current.size() == 2)
        current.prepend(QLatin1Char('0'));
    parts[3] = current;
    const QString all = parts[0] + parts[1] + parts[2] + parts[3];
    if (all.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong value = all.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

QDateTime zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Reads day, month, year and clock by position after the optional weekday. The older HTTP date
// forms, with hyphens or with the year last, give zeroDateTime().
QDateTime ParseHttpDate(const QString& text)
{
    QString rest = trimText(text);
    if (rest.isEmpty())
        return zeroDateTime();
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0)
        rest = trimText(rest.mid(comma + 1));
    const QStringList parts = rest.split(QLatin1Char(' '));
    if (parts.size() < 4)
        return zeroDateTime();
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int day = parts.at(0).toInt();
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (equalsIgnoreAsciiCase(parts.at(1), QLatin1String(months[i])))
            month = i + 1;
    }
    const int year = parts.at(2).toInt();
    const QStringList clock = parts.at(3).split(QLatin1Char(':'));
    if (clock.size() < 3)
        return zeroDateTime();
    const int hour = clock.at(0).toInt();
    const int minute = clock.at(1).toInt();
    const int second = clock.at(2).toInt();
    // toInt gives 0 for text that is no number, so this also catches an unreadable day or year.
    if (day == 0 || month == 0 || year == 0)
        return zeroDateTime();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return zeroDateTime();
    return QDateTime(date, time);
}

QString updateTimeText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMddHHmm"));
}

// 80,000,000 bytes with 100008 on both sides is reused; 78,000,000 bytes, or 100009 against
// 100008, is downloaded. A size of 3,000,000,000 counts as 0 and is downloaded too.
bool setupNeedsDownload(qint64 size, int localVersion, int listedVersion)
{
    const qint64 size32 = size > std::numeric_limits<qint32>::max() || size < 0 ? 0 : size;
    return size32 <= 78000000 || listedVersion == 0 || localVersion != listedVersion;
}
