// SPDX-License-Identifier: MIT
// The patient list of the drug-information window: the day's reception list, the patient
// cache and the marks, without widgets.
#pragma once

#include "PatientMarks.h"

#include "base/Result.h"
#include "core/StringGrid.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class Clock;
class OrcaClient;
class Ui;
struct TainHistory;

// What the window does for the list: the list only needs to be drawn, captions shown and
// the search field emptied. Every member may be left empty (the command line and the tests
// have no screen).
struct ReceptionListView {
    // Draw GridPatient now, so the rows show their marks one by one while they are computed.
    std::function<void()> repaint;
    // Suspend (true) and resume (false) the drawing of GridPatient.
    std::function<void(bool)> suspendDrawing;
    // Show the list mode: the caption of LabelListState and of BtnKaikeiMi.
    std::function<void(const QString& label, const QString& button)> showListState;
    // Empty the search field EditSearch.
    std::function<void()> clearSearch;
    // The height of a text in GridPatient's font, in pixels.
    std::function<int(const QString& text)> textHeight;
};

// The window owns one ReceptionList: the listed patients as records, the selected row, the day
// and the list mode; the list renders them into the grid model the window's GridPatient draws.
// Requests go through the window's OrcaClient, message boxes and the busy cursor through its
// Ui, and "now" comes from its Clock.
class ReceptionList final {
    Q_DISABLE_COPY_MOVE(ReceptionList)

public:
    // One listed patient: its row (1 for the first patient, as numbered on screen), chart
    // number, name and mark ("◎", "T", both or none).
    struct Patient {
        int row = 0;
        QString id;
        QString name;
        QString mark;
    };

    enum class LoadResult {
        Loaded,        // the answer was read into the list (possibly an empty day)
        NoUrl,         // no URL setting: the warning was shown, nothing changed
        RequestFailed, // no usable answer: the list stays as it was
    };

    ReceptionList(OrcaClient& orca, Ui& ui, const Clock& clock, ReceptionListView view = {});

    // The listed patients in row order; the patient of row r is patients()[r - 1].
    const QList<Patient>& patients() const { return m_patients; }
    // The patients as the grid shows them: the header row, then "row|ID|name|mark" per
    // patient (one empty row when none is listed), with the column widths and row height.
    const StringGrid& grid() const { return m_grid; }

    // The day the list shows.
    const QDate& currentDate() const { return m_currentDate; }
    void setCurrentDate(const QDate& day) { m_currentDate = day; }
    // [PARAMA] KIKANCD, trimmed, as the last settings read left it: the code the list's marks,
    // the panes and printing use.
    const QString& selfInstCd() const { return m_selfInstCd; }
    void setSelfInstCd(const QString& code) { m_selfInstCd = code; }
    // The selected row, -1 for none: the one record of the selection. The window highlights
    // exactly this row (the grid's selectedRow is not used for the patient list). Every reset
    // of the list (InitPatientGrid, so every reload that reads an answer) sets it to -1; only
    // the user's choice (selectRow) and selectPatient set a row.
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row) { m_selectedRow = row; }
    // 0: every reception of the day; 1: only those not yet billed.
    int listMode() const { return m_listMode; }
    // Sets the list mode and shows its captions.
    void setListMode(int mode);
    // True while a search result stands in place of the reception list.
    bool searchActive() const { return m_searchActive; }
    // The reception list is back in place of a search result (the search field is the window's).
    void endSearch() { m_searchActive = false; }
    // The marks computed so far and their rules.
    PatientMarks& marks() { return m_marks; }
    const PatientMarks& marks() const { return m_marks; }
    // The captions ShowListState gave the list state label and the list-mode button.
    const QString& listStateText() const { return m_listStateText; }
    const QString& listModeButtonText() const { return m_listModeButtonText; }
    // The window's current pixels per inch (sizes are designed at 96).
    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int pixelsPerInch) { m_pixelsPerInch = pixelsPerInch; }

    // Fetches the reception list of currentDate(), reads it into the list, records its
    // patients in PatientCache.csv and computes the marks.
    // An Error of kind File when the patient cache cannot be read or written; the marks are
    // then not computed.
    Result<LoadResult> LoadReceptionList();

    // Rebuilds the list from a reception answer. False (and nothing changed) when the file
    // does not exist. An Error as LoadReceptionList gives.
    Result<bool> ParseReceptionList(const QString& responseFile);
    // The same from the answer's bytes (UTF-8, a byte-order mark allowed).
    Result<void> ParseReceptionAnswer(const QByteArray& bytes);

    // The mark of every patient row: from marks() while fresh, otherwise from up to three
    // requests per patient.
    void UpdatePatientMarks();

    // After patient `patientId` was opened: its mark from what the opening loaded, without
    // requests, remembered and shown on the selected row. Nothing for a blank ID or when the
    // drug summary was not loaded.
    void UpdateOpenedPatientMark(const QString& patientId, const TainHistory& loaded);

    // No patients: the header and one empty row, column widths and row height; no row selected.
    void InitPatientGrid();

    // The captions of the list mode.
    void ShowListState();

    // A search result in place of the reception list: the patients (ID, name) as rows 1, 2,
    // ... without marks, no row selected, searchActive() set. The marks are UpdatePatientMarks'.
    void ShowSearchResult(const QList<std::pair<QString, QString>>& patients);

    // The list-mode button: toggles the list mode, reloads, keeps the selected patient selected
    // when it is still listed (no row is selected otherwise). An Error as LoadReceptionList
    // gives.
    Result<void> BtnKaikeiMiClick();

    // The patient of the selected row, nullptr when selectedRow() is no patient's row.
    const Patient* selectedPatient() const;
    // The patient ID of the selected row when selectedRow() is a patient row, else empty.
    QString selectedPatientId() const;
    // Selects (selectedRow()) and draws the first row whose chart number is `id` (exact);
    // false, and the selection unchanged, when none is.
    bool selectPatient(const QString& id);

    int ScaleForDpi(int n) const;
    static int ScaleForDpi(int n, int pixelsPerInch);
    // The height of "Ａｇ" in the grid's font plus ScaleForDpi(6), at least ScaleForDpi(20).
    int GridRowHeight(const std::function<int(const QString&)>& textHeight) const;

    // Adds one patient to PatientCache.csv unless its ID is there. An Error of kind File when
    // the file cannot be read or written.
    static Result<void> AddToPatientCache(const QString& id, const QString& name);
    // The installation folder followed by "PatientCache.csv".
    static QString PatientCachePath();

private:
    void repaint() const;
    // Writes the patients into the grid: all rows, or the one row of a patient.
    void renderGrid();
    void renderRow(const Patient& patient);

    OrcaClient& m_orca;
    Ui& m_ui;
    const Clock& m_clock;
    ReceptionListView m_view;
    QList<Patient> m_patients;
    StringGrid m_grid;
    PatientMarks m_marks;
    QDate m_currentDate;
    QString m_selfInstCd;
    int m_selectedRow = -1;
    int m_listMode = 0;
    bool m_searchActive = false;
    QString m_listStateText;
    QString m_listModeButtonText;
    int m_pixelsPerInch = 96;
};
