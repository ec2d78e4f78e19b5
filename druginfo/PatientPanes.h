// SPDX-License-Identifier: MIT
// The right-hand panes of the drug-information window for the opened patient, without
// widgets: the opening sequence with its requests, the other-institution panes (grid and
// MemoTain), the own-clinic history (MemoSelf and its header), the patient labels, and the
// patient search that ends in an opening. The window copies what this holds into its widgets;
// the command line prints the same texts.
//
// Every request goes through the one OrcaClient. Requests whose inputs are known go out side
// by side over its connections ([PARAMA] CONNECTIONS); their answers are used, and their log
// lines and response files written, in the order one connection would send them.
#pragma once

#include "DuplicateHint.h"
#include "PatientSearch.h"
#include "SelfHistory.h"
#include "TainHistory.h"
#include "TainPanel.h"

#include "core/ActionSettings.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class OrcaClient;
class ReceptionList;

// --- The other-institution requests (each a step of LoadTainHistory) ---

// The checkup dates: with a non-blank ID, FTkkDates is emptied and refilled from the answer.
void LoadCheckupDates(OrcaClient& orca, TainHistory& history, const QString& patientId);

// The medical information: with a non-blank ID, FMedInstMonths is emptied and refilled from
// the two requests (ORCA's latest months, then from six months back). Logs every entry added.
void LoadOnlineMedGet(OrcaClient& orca, TainHistory& history, const QString& patientId, const QString& selfInstCd,
                      const QDate& today);

// The summary, a detail per month, the checkups and the medical information, used in that
// order; once the summary has answered, the others go out together.
// False (and nothing sent) for a blank ID, false when the summary had no answer: then no
// further request is sent and the lists stay empty. Emptying the lists is beginTainHistory's;
// the caller resets the panes.
bool LoadTainHistory(OrcaClient& orca, TainHistory& history, const QString& patientId, const QString& selfInstCd,
                     const QDate& today);

// --- The panes ---

class PatientPanes final {
public:
    // `list` is the window's patient list (marks, search rows, the patient cache).
    PatientPanes(OrcaClient& orca, ReceptionList& list, const Clock& clock);

    // The opened patient: its chart number here and what its opening loaded in `tain`, the one
    // record the list's mark, the PDF buttons and every pane read. The ID is set at the very
    // start of an opening, before anything can stop it.
    QString FPatientID;
    // The labels of the search panel.
    QString FPatientName;
    QString FBirthDate;
    QString Label1;
    QString Label2;
    QString LabelAge;
    QString FTainMonth;

    TainHistory tain;
    TainPanel tainPanel;
    // Ingredients supplied by two institutions at once, found when the overview is drawn;
    // empty from the start of every opening.
    QList<DuplicateHint> duplicateHints;
    bool duplicateHintShown = true; // the window's switch, read at each opening
    SelfHistory self;
    // Screen, grid font and clinic of the other-institution panes. The opening sets the own
    // code, today and the checkup-PDF lookup; the window sets the rest.
    TainPanelContext context;

    // Takes the settings of the action that starts (an opening, a search, a month move) and
    // hands them to the ORCA connection; nothing here reads user.ini.
    void useSettings(const ActionSettings& settings);
    const ActionSettings& settings() const { return m_settings; }

    // Opens a patient: the labels, the other-institution history with the PDF step and the
    // overview, the own-clinic history from the current month, the patient-list mark and the
    // age. Fails with the error that stopped it (a PDF that cannot be read, for the error box). Every opening first empties whatever belongs to a patient
    // (both memos, the grid, the month and institution labels, detail and all mode), so a step
    // that stops it never leaves the previous patient under the new name. A blank ID empties
    // the labels and panes and sends nothing.
    Result<void> OpenPatient(const QString& id, const QString& name);
    // The double-click on the patient list: opens the patient of the selected row (its ID and
    // name as shown); nothing without a selected patient row.
    Result<void> GridPatientDblClick();

    // --- The other-institution handlers (errors as from ShowTainOverview) ---
    Result<void> BtnTainAllClick();
    Result<void> BtnBackClick();
    void GridInstitutionDblClick(int row);
    // The row of the grid whose first column, trimmed, is `name` trimmed (rows 1 and up);
    // -1 when none is.
    int institutionRow(const QString& name) const;

    // --- The own-clinic handlers ---
    void BtnSelfPrevMonthClick();
    void BtnSelfNextMonthClick();
    void BtnSelfAllClick();
    // Moves the own-clinic history to `month` ("yyyy-mm") as the month buttons do.
    void ShowSelfMonth(const QString& month);

    // --- The search ---
    struct SearchResult {
        std::optional<SearchMessage> message; // the box to show; the list is unchanged
        bool opened = false;                  // a patient was opened
        std::optional<Error> error;           // what stopped the opening or the search (error box)
    };
    SearchResult SearchByChartNumber(const QString& id);
    // Reads PatientCache.csv (a file that exists but cannot be read is the result's error).
    SearchResult SearchByName(const QString& text);

    // The texts as the command line prints them (lines end in LF): the grid rows (cells
    // separated by TAB, header row included), "--", MemoTain, "--", LabelAge.
    QString tainReport() const;
    // LabelSelfMonth, "--", MemoSelf.
    QString selfReport() const;

private:
    // The own-clinic history of the opened patient from the current month, as ShowSelfHistory
    // fills it, started ahead through the ORCA connection (or run when taken).
    Pending<SelfHistory> startSelfHistory(const QString& id, const QDate& today);

    // The panes' context with today and the institution code of the last settings read
    // (the list's selfInstCd()), so a redraw after the settings window uses the new code.
    const TainPanelContext& currentContext();

    SelfHistoryRequests m_selfRequests;
    OrcaClient& m_orca;
    ActionSettings m_settings;
    ReceptionList& m_list;
    const Clock& m_clock;
};

// A memo's text (CR LF line ends) as lines each ending in LF, as plain-text widgets and the
// command line show it.
QString memoDisplayText(const QString& memoText);
