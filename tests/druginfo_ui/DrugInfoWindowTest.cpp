// SPDX-License-Identifier: MIT
// The drug-information window: initial state, refresh interval, timer reloads and selection.
#include "../druginfo/FakeOrcaClient.h"

#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "druginfo/HandlerBoundary.h"
#include "druginfo/TfrmDrugInfo.h"
#include "core/Settings.h"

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

namespace {

using OrcaAnswer::Reception;

class DrugInfoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.writeFile(QStringLiteral("user.ini"),
                       "[PARAMA]\r\nURL=https://orca.invalid/api/\r\nREFRESH=30\r\nKIKANCD= 1234567 \r\n");
    }

    // A window over a scripted ORCA; `fake` stays valid while the window lives.
    std::unique_ptr<TfrmDrugInfo> makeWindow()
    {
        auto orca = std::make_unique<FakeOrcaClient>();
        fake = orca.get();
        fake->receptionAnswer = OrcaAnswer::receptions({{QStringLiteral("00010"), QStringLiteral("山田　一郎"), {}, {}},
                                                        {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}},
                                                        {QStringLiteral("00015"), QStringLiteral("鈴木　次郎"), {}, {}}});
        fake->answers.insert(QStringLiteral("onlinedruggetv2 00012"), OrcaAnswer::drugMonths({QStringLiteral("2024-04")}));
        // An answered checkup request: the mark of 00012 is cached.
        fake->answers.insert(QStringLiteral("onlinespecgetv2 00012"), OrcaAnswer::checkups({}));
        auto form = std::make_unique<TfrmDrugInfo>(ui, clock, std::move(orca));
        return form;
    }

    static void showAndLoad(TfrmDrugInfo& form)
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.formShown(); }, 5000));
    }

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
    EXPECT_EQ(form->LabelDate->text(), "2024年05月07日");
    EXPECT_EQ(form->LabelListState->text(), "全て");
    EXPECT_EQ(form->BtnKaikeiMi->text(), "受付中");
    EXPECT_EQ(form->Label1->text(), "カルテ番号");
    EXPECT_EQ(form->Label2->text(), "漢字氏名");
    EXPECT_TRUE(form->LabelAge->text().isEmpty());
    EXPECT_TRUE(form->BtnBack->isHidden());
    EXPECT_TRUE(form->BtnTainAll->isVisible());
    EXPECT_EQ(form->BtnTainAll->text(), "全て");
    EXPECT_EQ(form->LabelSelfMonth->text(), "2024年05月");
    EXPECT_TRUE(form->BtnSelfPrevMonth->isEnabled());
    EXPECT_EQ(form->BtnSelfAll->text(), "全て");
    EXPECT_EQ(form->patientList().FPatientRow, -1);
    EXPECT_EQ(form->patientList().FSelfInstCd, "1234567");

    // The menu with its four entries.
    const QList<QAction*> entries = form->MenuSetting->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(form->MenuSetting->title(), "設定(&S)");
    EXPECT_EQ(entries[0]->text(), "WebORCA設定");
    EXPECT_EQ(entries[1]->text(), "特定健診CSV出力(&T)");
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), "バージョン情報(&V)");

    // The institution grid is its header; the patient list shows today's receptions with marks.
    EXPECT_EQ(form->GridInstitution->rowCount(), 2);
    EXPECT_EQ(form->GridInstitution->columnCount(), 2);
    EXPECT_EQ(form->GridInstitution->item(0, 0)->text(), "医療機関名");
    EXPECT_EQ(gridColumn(form->GridPatient, 1), QStringList({"カルテ番号", "00010", "00012", "00015"}));
    EXPECT_EQ(gridColumn(form->GridPatient, 3), QStringList({"マイナ", "", "◎", ""}));
    EXPECT_EQ(fake->bodies.first().contains("2024-05-07"), true);

    // The timer runs with the configured interval; the busy cursor was on and is off again.
    EXPECT_TRUE(form->TimerRefresh->isActive());
    EXPECT_EQ(form->TimerRefresh->interval(), 30000);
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
    EXPECT_EQ(form->GridPatient->rowCount(), 2);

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
        {"REFRESH=5", 10},     {"REFRESH=99999", 3600}, {"REFRESH=abc", 60}, {"REFRESH= 45 ", 45},
        {"REFRESH=10", 10},    {"REFRESH=3600", 3600},  {"REFRESH=-3", 10},  {"", 60},
        {"REFRESH=1.5", 60},
    };
    auto form = makeWindow();
    for (const Case& c : cases) {
        home.writeFile(QStringLiteral("user.ini"), "[PARAMA]\r\nURL=https://orca.invalid/api/\r\n" + c.setting + "\r\n");
        form->LoadDrugInfoSettings();
        EXPECT_EQ(form->TimerRefresh->interval(), c.seconds * 1000) << c.setting.constData();
        EXPECT_TRUE(form->TimerRefresh->isActive()) << c.setting.constData();
    }
}

TEST_F(DrugInfoWindowTest, Timer_OnlyOnTodayAndWithoutSearchResult)
{
    auto form = makeWindow();
    showAndLoad(*form);
    const auto receptionCalls = [&] { return fake->callsTo(QStringLiteral("api01rv2/acceptlstv2")); };
    ASSERT_EQ(receptionCalls(), 1);

    form->BtnPrevDayClick();
    EXPECT_EQ(form->LabelDate->text(), "2024年05月06日");
    EXPECT_EQ(receptionCalls(), 2);
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 2) << "yesterday is shown: no reload";

    form->BtnTodayClick();
    EXPECT_EQ(receptionCalls(), 3);
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 4);

    // A search result on screen stops the timer's reloads until a day button is used.
    form->patientList().FSearchActive = true;
    form->EditSearch->setText(QStringLiteral("00012"));
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 4);
    form->BtnNextDayClick();
    EXPECT_TRUE(form->EditSearch->text().isEmpty());
    EXPECT_FALSE(form->patientList().FSearchActive);
    form->BtnPrevDayClick();
    form->TimerRefreshTimer();
    EXPECT_EQ(receptionCalls(), 7);
}

TEST_F(DrugInfoWindowTest, TimerReload_SelectsTheRememberedPatientAgain)
{
    auto form = makeWindow();
    showAndLoad(*form);
    form->GridPatient->setCurrentCell(2, 1); // 00012, as a click selects it
    ASSERT_EQ(form->patientList().FPatientRow, 2);

    // 00012 has moved down by one row in the new answer.
    fake->receptionAnswer = OrcaAnswer::receptions({{QStringLiteral("00020"), QStringLiteral("新規　患者"), {}, {}},
                                                    {QStringLiteral("00010"), QStringLiteral("山田　一郎"), {}, {}},
                                                    {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}}});
    form->TimerRefreshTimer();
    EXPECT_EQ(form->patientList().FPatientRow, 3);
    EXPECT_EQ(selectedGridRow(form->GridPatient), 3);
    EXPECT_EQ(form->GridPatient->item(3, 1)->text(), "00012");
    EXPECT_TRUE(form->GridPatient->updatesEnabled()) << "drawing resumed";
    // The cached mark of 00012 is reused: no second drug-information request for it.
    EXPECT_EQ(fake->callsTo(QStringLiteral("onlinedruggetv2 00012")), 1);
    EXPECT_EQ(form->GridPatient->item(3, 3)->text(), "◎");
}

TEST_F(DrugInfoWindowTest, ListModeSwitch_KeepsTheSelectedPatient)
{
    auto form = makeWindow();
    fake->receptionAnswer = OrcaAnswer::receptions({{QStringLiteral("00010"), QStringLiteral("山田　一郎"), QStringLiteral("10:00:00"), {}},
                                                    {QStringLiteral("00011"), QStringLiteral("田中　三郎"), QStringLiteral("10:05:00"), {}},
                                                    {QStringLiteral("00012"), QStringLiteral("佐藤　花子"), {}, {}}});
    showAndLoad(*form);
    form->GridPatient->setCurrentCell(3, 1);
    form->BtnKaikeiMiClick();
    EXPECT_EQ(form->LabelListState->text(), "受付中");
    EXPECT_EQ(form->BtnKaikeiMi->text(), "全て");
    EXPECT_EQ(gridColumn(form->GridPatient, 1), QStringList({"カルテ番号", "00012"}));
    EXPECT_EQ(form->patientList().FPatientRow, 1);
    EXPECT_EQ(selectedGridRow(form->GridPatient), 1);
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

    const bool ok = runHandler(ui, form.get(), form->TimerRefresh, [&] { form->TimerRefreshTimer(); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Error);
    EXPECT_FALSE(ui.messages[0].text.isEmpty());
    EXPECT_TRUE(form->GridPatient->updatesEnabled());
    EXPECT_TRUE(form->TimerRefresh->isActive());
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(form->windowTitle(), title);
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
    form->FTainAllMode = true;
    form->UpdateTainAllButton();
    EXPECT_EQ(form->BtnTainAll->text(), "半年間");
    form->FTainDetailMode = true;
    form->UpdateTainAllButton();
    EXPECT_TRUE(form->BtnTainAll->isHidden());

    form->FSelfAllMode = true;
    form->UpdateSelfHeader();
    EXPECT_EQ(form->LabelSelfMonth->text(), "全て");
    EXPECT_FALSE(form->BtnSelfPrevMonth->isEnabled());
    EXPECT_FALSE(form->BtnSelfNextMonth->isEnabled());
    EXPECT_EQ(form->BtnSelfAll->text(), "当月");
    form->FSelfAllMode = false;
    form->FSelfMonth.clear();
    form->UpdateSelfHeader();
    EXPECT_TRUE(form->LabelSelfMonth->text().isEmpty());

    form->institutionGrid.setRowCount(4);
    form->institutionGrid.setCell(0, 3, QStringLiteral("A病院"));
    form->ResetInstitutionGrid();
    EXPECT_EQ(form->institutionGrid.rowCount(), 2);
    EXPECT_EQ(form->institutionGrid.fixedCols, 1);
    EXPECT_EQ(form->institutionGrid.colWidths, QList<int>({form->ScaleForDpi(160), form->ScaleForDpi(56)}));
    EXPECT_EQ(form->GridInstitution->rowCount(), 2);
}

} // namespace

TEST_F(DrugInfoWindowTest, PdfButtons_OpenTheSelectedPatientsFirstPdfOrSayWhy)
{
    QDir(home.path()).mkdir(QStringLiteral("pdf"));
    WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("SAVETXT"), home.file(QStringLiteral("pdf/")));
    home.writeFile(QStringLiteral("pdf/yzk_20240401_00012X.pdf"), "%PDF-1.4");
    home.writeFile(QStringLiteral("pdf/YZK_20240301_00012X.pdf"), "%PDF-1.4");
    home.writeFile(QStringLiteral("pdf/YZK_20240301_00010X.pdf"), "%PDF-1.4");
    auto form = makeWindow();
    showAndLoad(*form);

    // No patient opened yet.
    form->BtnPDFY->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("患者を選択してください。"));
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Warning);

    form->GridPatientSelectCell(2, 1);
    form->GridPatientDblClick();
    EXPECT_EQ(form->patientList().FPatientID, "00012");
    form->BtnPDFY->click();
    // The first in listing order: by name without regard to ASCII case.
    EXPECT_EQ(ui.opened, QStringList({home.file(QStringLiteral("pdf/YZK_20240301_00012X.pdf"))}));
    form->BtnPDFT->click();
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[1].text, QStringLiteral("該当患者の特定健診PDFが見つかりませんでした。"));
    EXPECT_EQ(ui.messages[1].kind, Ui::MessageKind::Information);
}
