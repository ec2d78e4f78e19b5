// SPDX-License-Identifier: MIT
// The drug-information window: the day's patient list on the left, a patient's drugs on the right.
#pragma once

#include "NotebookPrinter.h"
#include "PatientPanes.h"
#include "ReceptionList.h"

#include "core/StringGrid.h"
#include "orca/OrcaClient.h"
#include "orca/answers/TPrescription.h"
#include "ui/WindowOpener.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class ActionGuard;
class Clock;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class StatusLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class Ui;

// The window is the owner of its fields, its widgets and its ORCA connection; the patient
// list and its marks are the ReceptionList's work, which the window draws. Every handler
// runs inside the handler boundary, so no error ends the program.
class TfrmDrugInfo final : public QDialog {
    Q_OBJECT

public:
    // `orca` empty: the window makes its own connection (with the client-certificate handler).
    // `openSettings` opens the settings window for the menu "WebORCA設定" (empty: the entry
    // only reads the settings again) and `openExport` the checkup export for "特定健診CSV出力"
    // (empty: the entry does nothing), so this window needs no knowledge of those windows.
    TfrmDrugInfo(Ui& ui, const Clock& clock, std::unique_ptr<OrcaClient> orca = nullptr, WindowOpener openSettings = {},
                 WindowOpener openExport = {}, QWidget* parent = nullptr);
    ~TfrmDrugInfo() override;

    // Operations other parts of the window use.
    void ResetWindowState();
    // Applies the action's settings to the window: the own institution code and the refresh
    // interval (outside an action it is one, and reads them).
    void LoadDrugInfoSettings();
    void ShowCurrentDate();
    void ResetInstitutionGrid();
    void UpdateTainAllButton();
    void UpdateSelfHeader();
    int ScaleForDpi(int n) const;

    // Event handlers (each runs inside the handler boundary when called by its event).
    void FormShow();
    void FormClose();
    void TimerRefreshTimer();
    void BtnPrevDayClick();
    void BtnNextDayClick();
    void BtnTodayClick();
    void BtnCloseClick();
    void BtnKaikeiMiClick();
    void GridPatientSelectCell(int row, int col);
    void MenuVersionClick();
    void MenuWebORCAClick();
    void MenuExportTkkClick();
    void BtnPDFYClick();
    void BtnPDFTClick();
    // Opens the patient of the selected row (nothing without one).
    void GridPatientDblClick();
    // The double-click as GridPatient reports it, on `row`: nothing on the header row,
    // otherwise the selected patient is opened.
    void GridPatientDblClick(int row);
    // Opens a patient and shows its panes; an error that stopped the opening reaches the
    // handler boundary after the panes show what was loaded.
    void OpenPatient(const QString& id, const QString& name);
    void BtnTainAllClick();
    void BtnBackClick();
    // `row` is the grid row under the mouse pointer.
    void GridInstitutionDblClick(int row);
    void BtnSelfPrevMonthClick();
    void BtnSelfNextMonthClick();
    void BtnSelfAllClick();
    void ComboBoxSearchChange();
    // True when the key started the search (the key is then swallowed).
    bool EditSearchKeyPress(int key);
    void BtnSearchClick();

    // The notebook sheet and the clipboard: COPY and 印刷 above MemoTain, 印刷 above MemoSelf.
    void BtnCopyClick();
    void BtnPrintClick();
    void BtnSelfPrintClick();

    // Prints the lines on the default printer, date lines followed by the institution name
    // when it is not empty; says so in a message box when there is nothing to print or no
    // printer, or the print failed.
    void PrintNotebook(const QStringList& lines, const QString& institutionName);
    // The clinic's own name as the other institutions' drug information records it.
    QString SelfInstitutionName() const;
    // The printer the sheets go to: the system's default printer unless replaced.
    void setDefaultPrinter(DefaultPrinter printer) { m_defaultPrinter = std::move(printer); }

    // The patient list: its rows, selection, day, list mode and marks.
    ReceptionList& patientList() { return *m_list; }
    OrcaClient& orca() { return *m_orca; }
    const Clock& clock() const { return m_clock; }
    // The refresh timer, which a window opened from this one pauses while it runs.
    QTimer* refreshTimer() const { return TimerRefresh; }
    // The opened patient's panes as data: what the widgets on the right and the patient
    // labels show.
    PatientPanes& panes() { return *m_panes; }
    // True once FormShow has run for the current showing.
    bool formShown() const { return m_formShown; }

    // The refresh interval in seconds for a [PARAMA] REFRESH text: a whole number within
    // 10 to 3600 (clamped), 60 when the text is not one.
    static int refreshSeconds(const QString& setting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One user action: the outermost one reads the settings once and hands them to the ORCA
    // connection, the panes and the log; nested ones use that read.
    class ActionRun;
    // Reads the settings now and hands them down (the start of an action, or the end of the
    // settings window inside one).
    void readActionSettings();
    // The refresh timer's tick: a reload now, or once the running action is over.
    void refreshTick();
    // After an action: the one reload of the ticks that fell inside it, queued.
    void queueDeferredRefresh();

    void buildControls();
    void handle(const std::function<void()>& handler);
    // Draws the list's data into GridPatient, the list's selectedRow() as its highlighted row.
    void drawPatientGrid();
    // Highlights the list's selectedRow() in GridPatient (no row when it is -1).
    void drawPatientSelection();
    // Suspends (true) and resumes (false) the drawing of GridPatient; calls nest.
    void suspendPatientGrid(bool suspend);
    void moveDay(int days, bool today);
    // Copies the panes' data into the widgets on the right and the patient labels.
    void drawPanes();
    void drawSelfPane();
    void drawTainPane();
    // The duplicate-medication hint of the opened patient, when [PARAMA] DUPCHECK allows it.
    void drawDupHint();
    void placePatientLabels();
    // Shows an error a handler met in the handler boundary's error box (the refresh timer
    // paused while it is open).
    void showError(const Error& error);

    // The controls, each with its name as objectName (tests find them by it).
    QMenuBar* MainMenu1 = nullptr;
    QMenu* MenuSetting = nullptr;
    QAction* MenuWebORCA = nullptr;
    QAction* MenuExportTkk = nullptr;
    QAction* MenuSep1 = nullptr;
    QAction* MenuVersion = nullptr;
    QFrame* PanelLeft = nullptr;
    QFrame* PanelSearch = nullptr;
    QComboBox* ComboBoxSearch = nullptr;
    QLineEdit* EditSearch = nullptr;
    QPushButton* BtnSearch = nullptr;
    QPushButton* BtnPDFY = nullptr;
    QPushButton* BtnPDFT = nullptr;
    QLabel* LabelDate = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelAge = nullptr;
    QFrame* PanelDateNav = nullptr;
    QLabel* LabelListState = nullptr;
    // Under everything: what went wrong with the last action (a log that cannot be written).
    StatusLabel* LabelStatus = nullptr;
    QPushButton* BtnKaikeiMi = nullptr;
    QPushButton* BtnPrevDay = nullptr;
    QPushButton* BtnNextDay = nullptr;
    QPushButton* BtnToday = nullptr;
    QPushButton* BtnClose = nullptr;
    QTableWidget* GridPatient = nullptr;
    QFrame* PanelMain = nullptr;
    QFrame* PanelTopGrid = nullptr;
    QLabel* LabelJusinreki = nullptr;
    QTableWidget* GridInstitution = nullptr;
    QFrame* PanelBottom = nullptr;
    QFrame* PanelBottomLeft = nullptr;
    QFrame* PanelSelfHeader = nullptr;
    QLabel* LabelSelfTitle = nullptr;
    QLabel* LabelSelfMonth = nullptr;
    QPushButton* BtnSelfPrevMonth = nullptr;
    QPushButton* BtnSelfNextMonth = nullptr;
    QPushButton* BtnSelfAll = nullptr;
    QPushButton* BtnSelfPrint = nullptr;
    QPlainTextEdit* MemoSelf = nullptr;
    QFrame* PanelBottomRight = nullptr;
    QFrame* PanelRightNav = nullptr;
    QPushButton* BtnCopy = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnBack = nullptr;
    QLabel* LabelTainName = nullptr;
    QPushButton* BtnTainAll = nullptr;
    QLabel* LabelTainMonth = nullptr;
    QLabel* LabelDupHint = nullptr;
    QPlainTextEdit* MemoTain = nullptr;
    QTimer* TimerRefresh = nullptr;

    Ui& m_ui;
    const Clock& m_clock;
    std::unique_ptr<OrcaClient> m_orca;
    std::unique_ptr<ReceptionList> m_list;
    std::unique_ptr<PatientPanes> m_panes;
    WindowOpener m_openSettings;
    WindowOpener m_openExport;
    int m_suspendDepth = 0;
    bool m_formShown = false;
    // The settings of the running (or the last) action, and how deep actions are nested.
    ActionSettings m_settings;
    int m_actionDepth = 0;
    // While an action runs: the window paints as it waits for ORCA and drops its input.
    std::unique_ptr<ActionGuard> m_actionGuard;
    // A tick of the refresh timer fell inside the running action.
    bool m_refreshDeferred = false;
    bool m_showQueued = false;
    DefaultPrinter m_defaultPrinter = systemDefaultPrinter();
};
