// SPDX-License-Identifier: MIT
// The drug-information window: initial state, refresh interval, timer reloads and selection.
#include "FakeOrcaClient.h"

#include "Controls.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "druginfo/TfrmDrugInfo.h"
#include "ui/HandlerBoundary.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using OrcaAnswers::Reception;

class DrugInfoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.writeFile(QStringLiteral("user.ini"),
                       "[PARAMA]\r\nURL=https://orca.invalid/api/\r\nREFRESH=30\r\nKIKANCD= 1234567 \r\n");
    }

    // A window over a scripted ORCA; `fake` stays valid while the window lives.
    std::unique_ptr<TfrmDrugInfo> makeWindow() { return makeWindow(ui); }
    std::unique_ptr<TfrmDrugInfo> makeWindow(Ui& windowUi, WindowOpener openSettings = {})
    {
        auto orca = std::make_unique<FakeOrcaClient>();
        fake = orca.get();
        fake->receptionAnswer =
            OrcaAnswers::receptions({{QStringLiteral("00010"), QStringLiteral("山田　一郎"), {}, {}},
                                     {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}},
                                     {QStringLiteral("00015"), QStringLiteral("鈴木　次郎"), {}, {}}});
        fake->answers.insert(QStringLiteral("onlinedruggetv2 00012"),
                             OrcaAnswers::drugMonths({QStringLiteral("2024-04")}));
        // An answered checkup request: the mark of 00012 is cached.
        fake->answers.insert(QStringLiteral("onlinespecgetv2 00012"), OrcaAnswers::checkups({}));
        auto form = std::make_unique<TfrmDrugInfo>(windowUi, clock, std::move(orca), std::move(openSettings));
        return form;
    }

    static void showAndLoad(TfrmDrugInfo& form)
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.formShown(); }, 60000)) << "the first load did not end";
    }

    static QTableWidget* patientGrid(const TfrmDrugInfo& form) { return control<QTableWidget>(form, "GridPatient"); }
    static QTimer* refreshTimer(const TfrmDrugInfo& form) { return control<QTimer>(form, "TimerRefresh"); }

    static QStringList gridColumn(const QTableWidget* grid, int col)
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, col) ? grid->item(r, col)->text() : QString());
        return out;
    }

    static int selectedGridRow(const QTableWidget* grid)
    {
        const QList<QTableWidgetItem*> items = grid->selectedItems();
        return items.isEmpty() ? -1 : items.first()->row();
    }

    // The highlighted rows of the grid as the user sees them (no row: empty).
    static QList<int> highlightedRows(const QTableWidget* grid)
    {
        QList<int> rows;
        for (const QTableWidgetItem* item : grid->selectedItems()) {
            if (!rows.contains(item->row()))
                rows << item->row();
        }
        return rows;
    }

    // The highlight equals FPatientRow: that one row, or none when FPatientRow is -1.
    static void expectHighlightIsPatientRow(TfrmDrugInfo& form, const char* when)
    {
        const int row = form.patientList().selectedRow();
        EXPECT_EQ(highlightedRows(patientGrid(form)), row < 1 ? QList<int>() : QList<int>({row})) << when;
    }

    // Clicks a cell of the patient grid as the user does.
    static void clickCell(QTableWidget* grid, int row, int col, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    TempHome home;
    RecordingUi ui;
    FixedClock clock{QDateTime(QDate(2024, 5, 7), QTime(10, 0))};
    FakeOrcaClient* fake = nullptr;
};

TEST_F(DrugInfoWindowTest, Showing_InitialStateAndTodaysListWithMarks)
{
    auto form = makeWindow();
    showAndLoad(*form);

    EXPECT_EQ(form->windowTitle(), "ヴェルモラ");
    EXPECT_EQ(control<QLabel>(*form, "LabelDate")->text(), "2024年05月07日");
    EXPECT_EQ(control<QLabel>(*form, "LabelListState")->text(), "全て");
    EXPECT_EQ(control<QPushButton>(*form, "BtnKaikeiMi")->text(), "受付中");
    EXPECT_EQ(control<QLabel>(*form, "Label1")->text(), "カルテ番号");
    EXPECT_EQ(control<QLabel>(*form, "Label2")->text(), "漢字氏名");
    EXPECT_TRUE(control<QLabel>(*form, "LabelAge")->text().isEmpty());
    EXPECT_TRUE(control<QPushButton>(*form, "BtnBack")->isHidden());
    EXPECT_TRUE(control<QPushButton>(*form, "BtnTainAll")->isVisible());
    EXPECT_EQ(control<QPushButton>(*form, "BtnTainAll")->text(), "全て");
    EXPECT_EQ(control<QLabel>(*form, "LabelSelfMonth")->text(), "2024年05月");
    EXPECT_TRUE(control<QPushButton>(*form, "BtnSelfPrevMonth")->isEnabled());
    EXPECT_EQ(control<QPushButton>(*form, "BtnSelfAll")->text(), "全て");
    EXPECT_EQ(form->patientList().selectedRow(), -1);
    EXPECT_EQ(form->patientList().selfInstCd(), "1234567");

    // The menu with its four entries.
    const QList<QAction*> entries = control<QMenu>(*form, "MenuSetting")->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(control<QMenu>(*form, "MenuSetting")->title(), "設定(&S)");
    EXPECT_EQ(entries[0]->text(), "WebORCA設定");
    EXPECT_EQ(entries[1]->text(), "特定健診CSV出力(&T)");
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), "バージョン情報(&V)");

    // The institution grid is its header; the patient list shows today's receptions with marks.
    EXPECT_EQ(control<QTableWidget>(*form, "GridInstitution")->rowCount(), 2);
    EXPECT_EQ(control<QTableWidget>(*form, "GridInstitution")->columnCount(), 2);
    EXPECT_EQ(control<QTableWidget>(*form, "GridInstitution")->item(0, 0)->text(), "医療機関名");
    EXPECT_EQ(gridColumn(patientGrid(*form), 1), QStringList({"カルテ番号", "00010", "00012", "00015"}));
    EXPECT_EQ(gridColumn(patientGrid(*form), 3), QStringList({"マイナ", "", "◎", ""}));
    EXPECT_EQ(fake->bodies.first().contains("2024-05-07"), true);

    // The timer runs with the configured interval; the busy cursor was on and is off again.
    EXPECT_TRUE(refreshTimer(*form)->isActive());
    EXPECT_EQ(refreshTimer(*form)->interval(), 30000);
    EXPECT_GT(ui.busyCalls, 0);
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(DrugInfoWindowTest, WithoutUrl_OpensEmptyWithoutWarningOrRequest)
{
    home.writeFile(QStringLiteral("user.ini"), "[PARAMA]\r\nURL= \r\n");
    auto form = makeWindow();
    showAndLoad(*form);
    EXPECT_TRUE(fake->calls.isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(patientGrid(*form)->rowCount(), 2);

    // The day buttons warn.
    form->BtnPrevDayClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, "WebORCAの設定がされていません。設定してください。");
}

TEST_F(DrugInfoWindowTest, RefreshInterval_Bounds)
{
    struct Case {
        QByteArray setting; // the REFRESH line, or empty for none
        int seconds;
    };
    const Case cases[] = {
        {"REFRESH=5", 10},   {"REFRESH=99999", 3600}, {"REFRESH=abc", 60}, {"REFRESH= 45 ", 45},
        {"REFRESH=10", 10},  {"REFRESH=3600", 3600},  {"REFRESH=-3", 10},  {"", 60},
        {"REFRESH=1.5", 60},
    };
    auto form = makeWindow();
    for (const Case& c : cases) {
        home.writeFile(QStringLiteral("user.ini"),
                       "[PARAMA]\r\nURL=https://orca.invalid/api/\r\n" + c.setting + "\r\n");
        form->LoadDrugInfoSettings();
        EXPECT_EQ(refreshTimer(*form)->interval(), c.seconds * 1000) << c.setting.constData();
        EXPECT_TRUE(refreshTimer(*form)->isActive()) << c.setting.constData();
    }
}

TEST_F(DrugInfoWindowTest, Timer_OnlyOnTodayAndWithoutSearchResult)
{
    auto form = makeWindow();
    showAndLoad(*form);
    const auto receptionCalls = [&] { return fake->callsTo(QStringLiteral("api01rv2/acceptlstv2")); };
    ASSERT_EQ(receptionCalls(), 1);

    form->BtnPrevDayClick();
    EXPECT_EQ(control<QLabel>(*form, "LabelDate")->text(), "2024年05月06日");
    EXPECT_EQ(receptionCalls(), 2);
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 2) << "yesterday is shown: no reload";

    form->BtnTodayClick();
    EXPECT_EQ(receptionCalls(), 3);
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 4);

    // A search result on screen stops the timer's reloads until a day button is used.
    form->patientList().ShowSearchResult({{QStringLiteral("00012"), QStringLiteral("L")}});
    control<QLineEdit>(*form, "EditSearch")->setText(QStringLiteral("00012"));
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 4);
    form->BtnNextDayClick();
    EXPECT_TRUE(control<QLineEdit>(*form, "EditSearch")->text().isEmpty());
    EXPECT_FALSE(form->patientList().searchActive());
    form->BtnPrevDayClick();
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 7);
}

TEST_F(DrugInfoWindowTest, TimerReload_SelectsTheRememberedPatientAgain)
{
    auto form = makeWindow();
    showAndLoad(*form);
    patientGrid(*form)->setCurrentCell(2, 1); // 00012, as a click selects it
    ASSERT_EQ(form->patientList().selectedRow(), 2);

    // 00012 has moved down by one row in the new answer.
    fake->receptionAnswer = OrcaAnswers::receptions({{QStringLiteral("00020"), QStringLiteral("新規　患者"), {}, {}},
                                                     {QStringLiteral("00010"), QStringLiteral("山田　一郎"), {}, {}},
                                                     {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}}});
    form->TimerRefreshTimer();
    EXPECT_EQ(form->patientList().selectedRow(), 3);
    EXPECT_EQ(selectedGridRow(patientGrid(*form)), 3);
    EXPECT_EQ(patientGrid(*form)->item(3, 1)->text(), "00012");
    EXPECT_TRUE(patientGrid(*form)->updatesEnabled()) << "drawing resumed";
    // The cached mark of 00012 is reused: no second drug-information request for it.
    EXPECT_EQ(fake->callsTo(QStringLiteral("onlinedruggetv2 00012")), 1);
    EXPECT_EQ(patientGrid(*form)->item(3, 3)->text(), "◎");
}

TEST_F(DrugInfoWindowTest, ListModeSwitch_KeepsTheSelectedPatient)
{
    auto form = makeWindow();
    fake->receptionAnswer = OrcaAnswers::receptions(
        {{QStringLiteral("00010"), QStringLiteral("山田　一郎"), QStringLiteral("10:00:00"), {}},
         {QStringLiteral("00011"), QStringLiteral("田中　三郎"), QStringLiteral("10:05:00"), {}},
         {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}}});
    showAndLoad(*form);
    patientGrid(*form)->setCurrentCell(3, 1);
    form->BtnKaikeiMiClick();
    EXPECT_EQ(control<QLabel>(*form, "LabelListState")->text(), "受付中");
    EXPECT_EQ(control<QPushButton>(*form, "BtnKaikeiMi")->text(), "全て");
    EXPECT_EQ(gridColumn(patientGrid(*form), 1), QStringList({"カルテ番号", "00012"}));
    EXPECT_EQ(form->patientList().selectedRow(), 1);
    EXPECT_EQ(selectedGridRow(patientGrid(*form)), 1);
}

// After every reload path the highlighted row of GridPatient is FPatientRow, and a
// double-click opens the patient of that row. A reload that does not select the remembered
// patient again (the day buttons never do) leaves FPatientRow -1 and no row highlighted; a
// reload whose request fails keeps the list and its selection.
TEST_F(DrugInfoWindowTest, EveryReloadPath_HighlightEqualsFPatientRow)
{
    const auto patients = [](const QStringList& ids, const QStringList& billed = {}) {
        QList<Reception> records;
        for (const QString& id : ids)
            records.append(
                {id, QStringLiteral("患者") + id, billed.contains(id) ? QStringLiteral("10:00:00") : QString(), {}});
        return OrcaAnswers::receptions(records);
    };
    const QStringList five = {"00001", "00002", "00003", "00004", "00005"};
    const std::optional<QString> failed;

    struct Case {
        const char* name;
        int selectRow;                 // the row the user selects first (-1: none)
        std::optional<QString> answer; // the reception answer of the reload (nullopt: fails)
        std::function<void(TfrmDrugInfo&)> action;
        QString patientAfter; // the selected patient afterwards (empty: none)
    };
    const std::function<void(TfrmDrugInfo&)> prevDay = [](TfrmDrugInfo& f) { f.BtnPrevDayClick(); };
    const std::function<void(TfrmDrugInfo&)> nextDay = [](TfrmDrugInfo& f) { f.BtnNextDayClick(); };
    const std::function<void(TfrmDrugInfo&)> today = [](TfrmDrugInfo& f) { f.BtnTodayClick(); };
    const std::function<void(TfrmDrugInfo&)> listMode = [](TfrmDrugInfo& f) {
        control<QPushButton>(f, "BtnKaikeiMi")->click();
    };
    const std::function<void(TfrmDrugInfo&)> timer = [](TfrmDrugInfo& f) { f.TimerRefreshTimer(); };
    const std::function<void(TfrmDrugInfo&)> prevThenToday = [](TfrmDrugInfo& f) {
        f.BtnPrevDayClick();
        f.BtnTodayClick();
    };
    const Case cases[] = {
        {"前日 then 当日 (the review's case)", 5, patients(five), prevThenToday, {}},
        {"前日", 5, patients(five), prevDay, {}},
        {"前日 to a shorter list", 5, patients({"00007", "00008"}), prevDay, {}},
        {"前日 to a day without receptions", 2, OrcaAnswers::noReceptions(), prevDay, {}},
        {"翌日", 2, patients(five), nextDay, {}},
        {"当日", 3, patients(five), today, {}},
        {"前日, request fails: list and selection kept", 4, failed, prevDay, "00004"},
        {"list mode, patient still listed", 5, patients(five, {"00001", "00002", "00004"}), listMode, "00005"},
        {"list mode, patient no longer listed", 5, patients(five, {"00005"}), listMode, {}},
        {"list mode, nothing selected", -1, patients(five, {"00001"}), listMode, {}},
        {"timer, patient listed in another row", 5, patients({"00009", "00005", "00001"}), timer, "00005"},
        {"timer, patient listed in the same row", 3, patients(five), timer, "00003"},
        {"timer, patient gone", 5, patients({"00001", "00002", "00003", "00004", "00006"}), timer, {}},
        {"timer, list shorter and patient gone", 5, patients({"00001"}), timer, {}},
        {"timer, nothing selected", -1, patients(five), timer, {}},
        {"timer, request fails: list and selection kept", 2, failed, timer, "00002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = makeWindow();
        fake->receptionAnswer = patients(five);
        showAndLoad(*form);
        if (c.selectRow > 0)
            patientGrid(*form)->setCurrentCell(c.selectRow, 1); // as a click selects it
        ASSERT_EQ(form->patientList().selectedRow(), c.selectRow);
        expectHighlightIsPatientRow(*form, "before");

        fake->receptionAnswer = c.answer;
        c.action(*form);
        expectHighlightIsPatientRow(*form, "after the reload");
        EXPECT_EQ(form->patientList().selectedPatientId().toStdString(), c.patientAfter.toStdString());
        if (!c.patientAfter.isEmpty()) {
            EXPECT_EQ(patientGrid(*form)->item(form->patientList().selectedRow(), 1)->text().toStdString(),
                      c.patientAfter.toStdString());
        }

        // The next timer reload keeps exactly that selection.
        fake->receptionAnswer = c.answer ? c.answer : patients(five);
        form->TimerRefreshTimer();
        expectHighlightIsPatientRow(*form, "after the next timer reload");
        const QString shownDay = control<QLabel>(*form, "LabelDate")->text();
        if (shownDay == QStringLiteral("2024年05月07日")) {
            EXPECT_EQ(form->patientList().selectedPatientId().toStdString(), c.patientAfter.toStdString());
        }

        // A double-click opens the highlighted patient, or nobody.
        form->panes().FPatientID.clear();
        form->GridPatientDblClick();
        EXPECT_EQ(form->panes().FPatientID.toStdString(), form->patientList().selectedPatientId().toStdString());
    }
}

// What the user does with the mouse keeps the highlight and FPatientRow together: a click on
// the row that was current before a reload, a Ctrl+click on the selected row, a click on the
// header row.
TEST_F(DrugInfoWindowTest, UserSelection_HighlightEqualsFPatientRow)
{
    auto form = makeWindow();
    form->resize(900, 600);
    showAndLoad(*form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));

    clickCell(patientGrid(*form), 3, 1);
    EXPECT_EQ(form->patientList().selectedRow(), 3);
    expectHighlightIsPatientRow(*form, "click on row 3");

    // A day button clears the selection; a click on row 1 then selects row 1.
    form->BtnPrevDayClick();
    ASSERT_EQ(form->patientList().selectedRow(), -1);
    expectHighlightIsPatientRow(*form, "after 前日");
    clickCell(patientGrid(*form), 1, 1);
    EXPECT_EQ(form->patientList().selectedRow(), 1);
    expectHighlightIsPatientRow(*form, "click on row 1 after 前日");

    // Ctrl+click on the selected row does not take the highlight away.
    clickCell(patientGrid(*form), 1, 2, Qt::ControlModifier);
    EXPECT_EQ(form->patientList().selectedRow(), 1);
    expectHighlightIsPatientRow(*form, "Ctrl+click on the selected row");

    // The header row cannot be selected: the patient row stays highlighted.
    clickCell(patientGrid(*form), 0, 1);
    EXPECT_EQ(form->patientList().selectedRow(), 1);
    expectHighlightIsPatientRow(*form, "click on the header");

    clickCell(patientGrid(*form), 2, 1);
    EXPECT_EQ(form->patientList().selectedRow(), 2);
    expectHighlightIsPatientRow(*form, "click on row 2");
}

// A Ui whose error box stays open for a while, as a user reads it, and records whether the
// refresh timer ran meanwhile. Boxes opened while one is open are counted and close at once.
// The first box stays open, its event loop running, for `intervals` of the refresh timer's
// interval as a timer of that interval started with the box counts them: a refresh timer left
// running would tick before the last of them, however slowly the machine runs.
class SlowReaderUi final : public Ui {
public:
    explicit SlowReaderUi(int intervals)
        : m_intervals(intervals)
    { }

    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons) override
    {
        ++open;
        maxOpen = std::max(maxOpen, open);
        boxes << text;
        if (timer)
            timerRanDuringBox << timer->isActive();
        if (open == 1)
            read();
        --open;
        ++closed;
        return recorder.messageBox(kind, text, buttons);
    }
    QString openFileName(const QString& t, const QStringList& f) override { return recorder.openFileName(t, f); }
    QString saveFileName(const QString& t, const QStringList& f, const QString& d) override
    {
        return recorder.saveFileName(t, f, d);
    }
    QString folderName(const QString& t, const QString& s) override { return recorder.folderName(t, s); }
    std::optional<QString> passwordPrompt(const QString& c, const QString& p) override
    {
        return recorder.passwordPrompt(c, p);
    }
    void setBusy(bool busy) override { recorder.setBusy(busy); }
    void setClipboardText(const QString& text) override { recorder.setClipboardText(text); }
    bool shellOpen(const QString& d) override { return recorder.shellOpen(d); }
    bool shellExecute(const QString& p, const QString& a, const QString& v) override
    {
        return recorder.shellExecute(p, a, v);
    }

    RecordingUi recorder;
    QTimer* timer = nullptr;
    QStringList boxes;
    QList<bool> timerRanDuringBox;
    int open = 0;
    int maxOpen = 0;
    int closed = 0;

private:
    void read() const
    {
        QTimer intervals;
        intervals.setTimerType(Qt::PreciseTimer);
        intervals.setInterval(timer ? timer->interval() : 50);
        int passed = 0;
        QObject::connect(&intervals, &QTimer::timeout, [&passed] { ++passed; });
        intervals.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return passed >= m_intervals; }, 60000))
            << "the box's event loop did not run";
    }

    int m_intervals;
};

// While the handler boundary's error box is open the refresh timer is paused, so the boxes do
// not pile up one per interval; it runs again with its interval once the box is closed.
TEST_F(DrugInfoWindowTest, ErrorBox_PausesTheRefreshTimerWhileOpen)
{
    SlowReaderUi reader(3);
    auto form = makeWindow(reader);
    reader.timer = refreshTimer(*form);
    showAndLoad(*form);
    ASSERT_TRUE(reader.boxes.isEmpty());

    // The patient cache cannot be written: every timer reload fails.
    QDir(home.path()).remove(QStringLiteral("PatientCache.csv"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("PatientCache.csv")));
    refreshTimer(*form)->setInterval(50);
    ASSERT_TRUE(refreshTimer(*form)->isActive());

    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.closed >= 1; }, 60000)) << "no error box came and closed";
    const bool activeAfter = refreshTimer(*form)->isActive();
    refreshTimer(*form)->stop();
    EXPECT_EQ(reader.maxOpen, 1) << "further boxes opened over the first: " << reader.boxes.size();
    ASSERT_FALSE(reader.timerRanDuringBox.isEmpty());
    EXPECT_FALSE(reader.timerRanDuringBox.first()) << "the timer ran while the box was open";
    // Restored afterwards: running again, with its interval.
    EXPECT_TRUE(activeAfter);
    EXPECT_EQ(refreshTimer(*form)->interval(), 50);
    EXPECT_TRUE(patientGrid(*form)->updatesEnabled());

    // A timer that was stopped stays stopped after the box.
    reader.timer = nullptr;
    const bool ok = runHandler(reader, form.get(), refreshTimer(*form), [] {
        throw ErrorException(Error{ErrorKind::File, 0, QStringLiteral("x")});
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(refreshTimer(*form)->isActive());
}

// An error inside a handler (the patient cache cannot be written) reaches the boundary: an
// error box, drawing resumed, the timer still running, the busy cursor off.
TEST_F(DrugInfoWindowTest, ErrorInTimerReload_ReportedAndWindowStateRestored)
{
    auto form = makeWindow();
    showAndLoad(*form);
    QDir(home.path()).remove(QStringLiteral("PatientCache.csv"));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("PatientCache.csv")));
    const QString title = form->windowTitle();

    const bool ok = runHandler(ui, form.get(), refreshTimer(*form), [&] { form->TimerRefreshTimer(); });
    EXPECT_TRUE(ok); // the window shows the error itself; nothing reaches the boundary
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Error);
    EXPECT_FALSE(ui.messages[0].text.isEmpty());
    EXPECT_TRUE(patientGrid(*form)->updatesEnabled());
    EXPECT_TRUE(refreshTimer(*form)->isActive());
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(form->windowTitle(), title);
}

// The menu "WebORCA設定" opens the settings window the window was given, over itself and
// with its Ui, and reads the settings again once it is closed.
TEST_F(DrugInfoWindowTest, SettingsMenu_OpensTheGivenWindowThenReadsTheSettings)
{
    QList<QWidget*> parents;
    QList<Ui*> uis;
    auto form = makeWindow(ui, [&](Ui& openerUi, QWidget* parent) {
        parents << parent;
        uis << &openerUi;
        home.writeFile(QStringLiteral("user.ini"), "[PARAMA]\r\nURL=https://orca.invalid/api/\r\nREFRESH=120\r\n");
    });
    form->LoadDrugInfoSettings();
    ASSERT_EQ(refreshTimer(*form)->interval(), 30000);

    control<QAction>(*form, "MenuWebORCA")->trigger();
    EXPECT_EQ(parents, QList<QWidget*>({form.get()}));
    EXPECT_EQ(uis, QList<Ui*>({&ui}));
    EXPECT_EQ(refreshTimer(*form)->interval(), 120000);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(DrugInfoWindowTest, VersionBox_WithoutVersionBlock)
{
    auto form = makeWindow();
    form->MenuVersionClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Information);
    // This test program carries no version block.
    EXPECT_TRUE(ui.messages[0].text.startsWith("ヴェルモラ (WebORCA版)\r\n\r\nバージョン: (取得不可)\r\n\r\n"))
        << ui.messages[0].text.toStdString();
}

TEST_F(DrugInfoWindowTest, StateOperations)
{
    auto form = makeWindow();
    PatientPanes& panes = form->panes();
    panes.tainPanel.FTainAllMode = true;
    form->UpdateTainAllButton();
    EXPECT_EQ(control<QPushButton>(*form, "BtnTainAll")->text(), "半年間");
    panes.tainPanel.FTainDetailMode = true;
    form->UpdateTainAllButton();
    EXPECT_TRUE(control<QPushButton>(*form, "BtnTainAll")->isHidden());

    panes.self.FSelfAllMode = true;
    form->UpdateSelfHeader();
    EXPECT_EQ(control<QLabel>(*form, "LabelSelfMonth")->text(), "全て");
    EXPECT_FALSE(control<QPushButton>(*form, "BtnSelfPrevMonth")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*form, "BtnSelfNextMonth")->isEnabled());
    EXPECT_EQ(control<QPushButton>(*form, "BtnSelfAll")->text(), "当月");
    panes.self.FSelfAllMode = false;
    panes.self.FSelfMonth.clear();
    form->UpdateSelfHeader();
    EXPECT_TRUE(control<QLabel>(*form, "LabelSelfMonth")->text().isEmpty());

    StringGrid& grid = panes.tainPanel.GridInstitution;
    grid.setRowCount(4);
    grid.setCell(0, 3, QStringLiteral("A病院"));
    form->ResetInstitutionGrid();
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.fixedCols, 1);
    EXPECT_EQ(grid.colWidths, QList<int>({form->ScaleForDpi(160), form->ScaleForDpi(56)}));
    EXPECT_EQ(control<QTableWidget>(*form, "GridInstitution")->rowCount(), 2);
}

// Every action reads user.ini once and works with that read to its end; a change saved in the
// middle of an action applies from the next one.
TEST_F(DrugInfoWindowTest, OneSettingsReadPerAction_ChangeMidActionAppliesToTheNext)
{
    auto form = makeWindow();
    showAndLoad(*form);
    ASSERT_TRUE(form->patientList().selectPatient(QStringLiteral("00012")));

    quint64 before = settingsFileReads();
    form->TimerRefreshTimer();
    EXPECT_EQ(settingsFileReads() - before, 1u) << "a timer tick";

    // Saved while the opening's first request is under way.
    // Requests sent side by side answer on worker threads.
    std::atomic<int> requests = 0;
    fake->beforeAnswer = [&] {
        if (requests++ == 0)
            home.writeFile(QStringLiteral("user.ini"),
                           "[PARAMA]\r\nURL=https://orca.invalid/api/\r\nREFRESH=30\r\n"
                           "KIKANCD=7654321\r\nDUPCHECK=0\r\n");
    };
    before = settingsFileReads();
    form->GridPatientDblClick();
    EXPECT_GT(requests.load(), 1);
    EXPECT_EQ(settingsFileReads() - before, 1u) << "an opening";
    EXPECT_EQ(form->patientList().selfInstCd(), "1234567");
    EXPECT_TRUE(form->panes().duplicateHintShown);
    EXPECT_EQ(form->panes().settings().institutionCode, "1234567");

    before = settingsFileReads();
    form->GridPatientDblClick();
    EXPECT_EQ(settingsFileReads() - before, 1u);
    EXPECT_EQ(form->patientList().selfInstCd(), "7654321");
    EXPECT_FALSE(form->panes().duplicateHintShown);
}

} // namespace

TEST_F(DrugInfoWindowTest, PdfButtons_OpenTheSelectedPatientsFirstPdfOrSayWhy)
{
    QDir(home.path()).mkdir(QStringLiteral("pdf"));
    ASSERT_TRUE(
        WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("SAVETXT"), home.file(QStringLiteral("pdf/"))).ok());
    home.writeFile(QStringLiteral("pdf/yzk_20240401_00012X.pdf"), "%PDF-1.4");
    home.writeFile(QStringLiteral("pdf/YZK_20240301_00012X.pdf"), "%PDF-1.4");
    home.writeFile(QStringLiteral("pdf/YZK_20240301_00010X.pdf"), "%PDF-1.4");
    auto form = makeWindow();
    showAndLoad(*form);

    // No patient opened yet.
    control<QPushButton>(*form, "BtnPDFY")->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("患者を選択してください。"));
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);

    form->GridPatientSelectCell(2, 1);
    form->GridPatientDblClick();
    EXPECT_EQ(form->panes().FPatientID, "00012");
    control<QPushButton>(*form, "BtnPDFY")->click();
    // The first in listing order: by name without regard to ASCII case.
    EXPECT_EQ(ui.opened, QStringList({home.file(QStringLiteral("pdf/YZK_20240301_00012X.pdf"))}));
    control<QPushButton>(*form, "BtnPDFT")->click();
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[1].text, QStringLiteral("該当患者の特定健診PDFが見つかりませんでした。"));
    EXPECT_EQ(ui.messages[1].kind, Ui::MessageKind::Information);
}
