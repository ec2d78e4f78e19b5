// SPDX-License-Identifier: MIT
// The own-clinic medication history (自院薬歴) of the opened patient, from ORCA's accounting
// records (medicalgetv2): which months and days are asked for, how the answers are read, and
// what the memo MemoSelf and its header show. Nothing here sends a request: the window (or
// the command line) passes the three requests (selfHistoryRequests gives those of the
// request layer), and every reader takes an answer's text.
//
// A month costs one calendar request (class 03) plus, for each treatment day from the
// newest, one request for the day's departments (class 01) and one for the treatment of the
// first department (class 02).
#pragma once

#include "DrugText.h"

#include "base/Result.h"
#include "orca/OrcaClient.h"
#include "orca/answers/MedicalAccounting.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// --- Months ---

// "yyyy-mm" of a date.
QString monthText(const QDate& date);

// `month` ("yyyy-mm") moved by `months` calendar months; the empty text for a text that is
// not such a month.
QString shiftMonth(const QString& month, int months);

// The months of the all mode, newest first: the month of `today` and the 23 before it.
QStringList selfAllModeMonths(const QDate& today);

// The months looked back through when `month` has no treatment: the six before it, nearest
// first.
QStringList selfLookBackMonths(const QString& month);

// FSelfMonth after "前月" (-1) or "翌月" (+1): from the current month when it is empty. There is
// no upper limit; a future month shows the nearest earlier month with data.
QString selfMonthAfterStep(const QString& selfMonth, int step, const QDate& today);

// What the header of MemoSelf shows for a state.
struct SelfHeader {
    QString LabelSelfMonth;          // "全て", "2024年05月", or empty without a month
    bool monthButtonsEnabled = true; // BtnSelfPrevMonth and BtnSelfNextMonth
    QString BtnSelfAllCaption;       // "全て", or "当月" in the all mode (a click returns)

    bool operator==(const SelfHeader&) const = default;
};
SelfHeader selfHeader(const QString& selfMonth, bool selfAllMode);

// --- The history as the window shows it ---

// The three requests of the history, each giving the answer's text or why there is no usable
// answer; a failed request leaves its month or day out.
struct SelfHistoryRequests {
    // The calendar of a month "yyyy-mm" (medicalgetv2 class 03). The patient ID goes as the
    // clinic typed it: the request layer retries it with leading zeros when ORCA knows no
    // such patient.
    std::function<Result<QByteArray>(const QString& patientId, const QString& month)> calendar;
    // The departments of a day "yyyy-mm-dd" (class 01), and the treatment of a day in one
    // department (class 02): the patient ID trimmed, without the zero-fill retry.
    std::function<Result<QByteArray>(const QString& patientId, const QString& day)> departments;
    std::function<Result<QByteArray>(const QString& patientId, const QString& day, const QString& department)>
        treatment;

    // The client whose requests these are. With it, work whose inputs are known goes ahead
    // (the days of a month once its calendar is read, the months of the all mode) over as many
    // connections as it allows; without it, every request is sent when its answer is used.
    OrcaClient* client = nullptr;

    // Work started ahead of its use through the client (see Pending.h), or run when taken.
    template <class T>
    Pending<T> start(std::function<T()> work) const
    {
        if (client)
            return client->start<T>(std::move(work));
        return Pending<T>(std::move(work), false);
    }
};

// One treatment day read for the history: the day "yyyy-mm-dd" and its drugs.
struct SelfDay {
    QString day;
    QList<TSelfDrug> drugs;
};

// The three requests sent through the request layer's typed requests.
SelfHistoryRequests selfHistoryRequests(OrcaClient& orca);

// The window's fields of the own-clinic history and what its controls show. Nothing is
// cached: every display asks ORCA again.
class SelfHistory final {
public:
    QString FSelfMonth; // "yyyy-mm"; empty stands for the current month
    bool FSelfAllMode = false;
    QStringList MemoSelf; // the memo's lines
    SelfHeader header{QString(), true, QStringLiteral("全て")};

    // The window's start: the current month, one-month mode, an empty memo.
    void ResetForWindow(const QDate& today);
    // Opening a patient: the current month (FSelfMonth empty), one-month mode, an empty memo
    // and an empty month label, so nothing of the previous patient stays when the opening
    // stops before the history is shown.
    void ResetForPatient();

    void UpdateSelfHeader();

    // Refills the memo for FSelfMonth (looking back up to six months when it has no
    // treatment) or, in the all mode, for the last 24 months. A blank patient ID leaves
    // memo and header as they are.
    void ShowSelfHistory(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests);
    // Appends the month's days to the memo, newest first; true when the memo gained lines. The
    // days are asked for side by side once the calendar has named them.
    bool LoadSelfMonth(const QString& patientId, const QString& month, const SelfHistoryRequests& requests);
    void RefreshSelfHistory(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests);

    // The three month buttons.
    void BtnSelfPrevMonthClick(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests);
    void BtnSelfNextMonthClick(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests);
    void BtnSelfAllClick(const QString& patientId, const QDate& today, const SelfHistoryRequests& requests);

    // The memo's text: its lines, each followed by CR LF.
    QString memoText() const;

private:
    // Appends the days read for a month; true when the memo gained lines.
    bool appendMonth(const QList<SelfDay>& days);
};
