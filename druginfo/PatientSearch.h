// SPDX-License-Identifier: MIT
// The patient search above the patient list: by chart number through ORCA (patientgetv2), or
// by name in the patient cache PatientCache.csv, which fills itself from every reception list
// read and every patient found by chart number. The decisions of the search controls and of
// both searches, without widgets and without sending anything: the caller passes the answer
// of the patient request and the bytes of the cache file.
#pragma once

#include "core/Ui.h"
#include "orca/answers/PatientAnswer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>

// The four message boxes of the search.
inline const QString kSearchNoUrlMessage = QStringLiteral("WebORCAの設定がされていません。設定してください。");
inline const QString kSearchRequestFailedMessage = QStringLiteral("患者情報を取得できませんでした。");
inline const QString kSearchNotFoundMessage = QStringLiteral("該当する患者が見つかりませんでした。");
inline const QString kSearchNoCacheMessage =
    QStringLiteral("患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。");

struct SearchMessage {
    Ui::MessageKind kind = Ui::MessageKind::Information;
    QString text;

    bool operator==(const SearchMessage&) const = default;
};

// --- The controls ---

// The items of ComboBoxSearch, in index order.
enum class SearchKind { ChartNumber = 0, Name = 1 };
QStringList searchKindItems();

// ComboBoxSearchChange: EditSearch is emptied and takes these input hints: digits for the
// chart number, none for the name (the platform's input method then offers Japanese input).
// The search itself does not depend on them.
Qt::InputMethodHints searchInputHints(int comboIndex);

// Whether EditSearch takes input through the input method: not for the chart number (digits
// are typed directly, whatever mode the input method was left in), as usual for the name.
bool searchInputMethodEnabled(int comboIndex);

// A chart number as the staff may type it with Japanese input on: full-width digits (０-９)
// become ASCII digits, and blanks around the number, full-width ones (U+3000) included, are
// removed. Other characters stay as typed.
QString foldChartNumber(const QString& typed);

// EditSearchKeyPress: true for the keys that start the search (Enter on either keyboard
// block); the key is then swallowed.
bool startsSearch(int key);

// BtnSearchClick: what to search for; nullopt when the trimmed text is blank or no kind is
// chosen. A chart number is folded (foldChartNumber) before it is searched; a name is
// searched as typed, trimmed.
struct SearchCommand {
    SearchKind kind = SearchKind::ChartNumber;
    QString text; // EditSearch trimmed
    bool operator==(const SearchCommand&) const = default;
};
std::optional<SearchCommand> BtnSearchClick(int comboIndex, const QString& editText);

// --- By chart number ---

// The patient request: a GET of this path, the ID as typed (the request layer percent-encodes
// it in the URL), without the zero-fill retry.
QString patientGetPath(const QString& id);

struct ChartNumberSearch {
    std::optional<SearchMessage> message; // the box to show; then the list stays as it was
    QString id;                           // found: the patient to show as the only row and open
    QString name;
};

// SearchByChartNumber's decisions. `patientGet` sends GET patientGetPath(id) and gives the
// answer's text, or nullopt without a usable answer; it is not called without a URL.
// Found: the window shows the patient as the only row ("1", ID, name, empty mark), selects it,
// sets searchActive(), adds the patient to the cache, empties FTainMonth and opens the patient
// (tainMonthAfterSearch then names the month label).
ChartNumberSearch SearchByChartNumber(const QString& stURL, const QString& id,
                                      const std::function<std::optional<QByteArray>(const QString& path)>& patientGet);

// After the opening: FTainMonth becomes the oldest month of FMonthList (its last entry; the
// list is newest first), shown in LabelTainMonth as "2024年05月". nullopt for an empty list:
// FTainMonth stays empty and the label keeps its text.
struct TainMonthAfterSearch {
    QString FTainMonth;
    QString LabelTainMonth;
};
std::optional<TainMonthAfterSearch> tainMonthAfterSearch(const QStringList& monthList);

// --- By name ---

struct PatientMatch {
    QString id;
    QString name;
    bool operator==(const PatientMatch&) const = default;
};

// The cache lines whose name contains `text`, in file order. A line is the ID, a comma and
// the name (everything after the first comma); lines without a comma are skipped. The name
// must contain the text exactly: letter case, full-width and half-width forms and blanks
// must agree.
QList<PatientMatch> patientCacheMatches(const QByteArray& cacheFile, const QString& text);

struct NameSearch {
    std::optional<SearchMessage> message; // no cache, or no match: the list stays as it was
    // One match: the window searches its ID by chart number (which opens it).
    std::optional<QString> chartNumber;
    // Several matches: the rows to show, without opening anyone; then FSearchActive and the
    // marks of the rows shown.
    QList<PatientMatch> matches;
};

// SearchByName's decisions. `cacheFile` is the content of PatientCache.csv, nullopt when the
// file does not exist (a file that exists but cannot be read is the caller's error).
NameSearch SearchByName(const std::optional<QByteArray>& cacheFile, const QString& text);

// The rows of several matches: row number from 1, ID, name, empty mark.
QList<QStringList> searchResultRows(const QList<PatientMatch>& matches);
