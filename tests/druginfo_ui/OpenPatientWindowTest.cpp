// SPDX-License-Identifier: MIT
// Opening the demo clinic's patients in the drug-information window against orca-sim: the
// institution grid, both memos, the age, the other-institution buttons, the month buttons,
// the search, and the command line printing exactly what the window shows.
#include "Controls.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "PdfTestFiles.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include "cli/CommandTable.h"
#include "druginfo/NotebookPrinter.h"
#include "druginfo/TfrmDrugInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kYesterday = kDemoToday.addDays(-1).toString(Qt::ISODate);

class OpenPatientWindowTest : public DemoClinicSuite {
protected:
    void SetUp() override
    {
        home.writeFile(QStringLiteral("user.ini"),
                       QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                      "KIKANCD=1234567\r\nREFRESH=60\r\n[COKBN]\r\nCHCK=1\r\n")
                           .arg(sim().baseUrl())
                           .toUtf8());
        ASSERT_TRUE(sim().setFaults(QString()));
        form = std::make_unique<TfrmDrugInfo>(ui, clock);
        form->orca().retryWaitMs = 0;
        form->ResetWindowState();
        // The demo's patients for opening are on yesterday's reception list.
        form->BtnPrevDayClick();
    }

    void doubleClick(const QString& id)
    {
        ASSERT_TRUE(form->patientList().selectPatient(id)) << qPrintable(id);
        form->GridPatientDblClick();
    }

    QString text(const char* name) const
    {
        if (auto* memo = form->findChild<QPlainTextEdit*>(QLatin1String(name)))
            return memo->toPlainText();
        return control<QLabel>(*form, name)->text();
    }
    QPushButton* button(const char* name) const { return control<QPushButton>(*form, name); }
    QTableWidget* institutions() const { return control<QTableWidget>(*form, "GridInstitution"); }

    // GridInstitution as the command line prints it: the header row, then every row, cells
    // separated by TAB.
    QString gridLines() const
    {
        const QTableWidget* grid = institutions();
        QString out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c) {
                const QTableWidgetItem* item = grid->item(r, c);
                cells << (item ? item->text() : QString());
            }
            out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        return out;
    }
    int institutionRow(const QString& name) const
    {
        for (int r = 1; r < institutions()->rowCount(); ++r) {
            if (institutions()->item(r, 0) && institutions()->item(r, 0)->text() == name)
                return r;
        }
        return -1;
    }

    struct Run {
        int status;
        QString out;
        QString err;
    };
    Run cli(const QStringList& args)
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        RecordingUi cliUi;
        // In process the printing code is linked in; the program loads the same from its module.
        const NotebookPrinting printing = [](const QString& memo, const QString& institution,
                                             const std::optional<QString>& pdf) {
            return pdf ? printNotebookToPdf(memo, institution, *pdf) : printNotebookToDefaultPrinter(memo, institution);
        };
        const int status = runCli(QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--today"),
                                              kDemoToday.toString(Qt::ISODate)}
                                      + args,
                                  o, e, cliUi, Clock::system(), printing);
        o.flush();
        e.flush();
        return {status, out, err};
    }

    TempHome home;
    RecordingUi ui;
    FixedClock clock{QDateTime(kDemoToday, QTime(10, 0))};
    std::unique_ptr<TfrmDrugInfo> form;
};

} // namespace

TEST_F(OpenPatientWindowTest, DoubleClick_ShowsGridOverviewAgeCheckupRowAndOwnClinicHistory)
{
    doubleClick(QStringLiteral("00031"));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(text("Label1"), "00031");
    EXPECT_EQ(text("Label2"), "多田　健一");
    EXPECT_EQ(text("LabelAge"), "72歳"); // born 1952-07-19

    const QTableWidget* grid = institutions();
    EXPECT_EQ(grid->item(0, 0)->text(), "医療機関名");
    EXPECT_EQ(grid->item(0, 1)->text(), "25/06");
    EXPECT_GE(institutionRow(QStringLiteral("東都中央病院")), 1);
    EXPECT_GE(institutionRow(QStringLiteral("しらかば歯科医院")), 1);
    // The clinic itself and the pharmacies have no row.
    EXPECT_LT(institutionRow(QStringLiteral("あおば内科クリニック")), 0);
    EXPECT_LT(institutionRow(QStringLiteral("みどり薬局")), 0);
    const int checkups = grid->rowCount() - 1;
    EXPECT_EQ(grid->item(checkups, 0)->text(), "特定健診");
    QStringList marks;
    for (int c = 1; c < grid->columnCount(); ++c)
        marks << (grid->item(checkups, c) ? grid->item(checkups, c)->text() : QString());
    EXPECT_EQ(marks.count(QStringLiteral("T")), 2);

    const QString overview = text("MemoTain");
    EXPECT_TRUE(overview.startsWith(QStringLiteral("2025.06.16　こころのクリニック\n"))) << qPrintable(overview);
    EXPECT_EQ(text("LabelTainName"), "他院");
    EXPECT_FALSE(button("BtnBack")->isVisibleTo(form.get()));
    EXPECT_EQ(button("BtnTainAll")->text(), "全て");

    EXPECT_FALSE(text("LabelSelfMonth").isEmpty());
    // The list's mark of the opened patient comes from what was loaded.
    const QTableWidget* patients = control<QTableWidget>(*form, "GridPatient");
    EXPECT_EQ(patients->item(form->patientList().selectedRow(), 3)->text(), "◎T");
}

TEST_F(OpenPatientWindowTest, InstitutionDetail_Back_AllAndHalfYear)
{
    doubleClick(QStringLiteral("00031"));
    const QString halfYear = text("MemoTain");
    const QString grid = gridLines();

    const int row = institutionRow(QStringLiteral("東都中央病院"));
    ASSERT_GE(row, 1);
    form->GridInstitutionDblClick(row);
    EXPECT_EQ(text("LabelTainName"), "東都中央病院");
    EXPECT_TRUE(button("BtnBack")->isVisibleTo(form.get()));
    EXPECT_FALSE(button("BtnTainAll")->isVisibleTo(form.get()));
    // Every dispensing day of that institution, dates without the name, newest first.
    const QString detail = text("MemoTain");
    EXPECT_TRUE(detail.startsWith(QStringLiteral("2025.06.13\n"))) << qPrintable(detail);
    EXPECT_FALSE(detail.contains(QStringLiteral("こころのクリニック")));
    EXPECT_GE(detail.count(QStringLiteral("アムロジピン")), 12);
    EXPECT_EQ(gridLines(), grid);

    button("BtnBack")->click();
    EXPECT_EQ(text("MemoTain"), halfYear);
    EXPECT_FALSE(button("BtnBack")->isVisibleTo(form.get()));

    button("BtnTainAll")->click();
    EXPECT_EQ(button("BtnTainAll")->text(), "半年間");
    const QString all = text("MemoTain");
    EXPECT_TRUE(all.startsWith(halfYear)) << qPrintable(all);
    // 北診療所's latest day lies before the half year.
    EXPECT_FALSE(halfYear.contains(QStringLiteral("北診療所")));
    EXPECT_TRUE(all.contains(QStringLiteral("北診療所")));

    button("BtnTainAll")->click();
    EXPECT_EQ(button("BtnTainAll")->text(), "全て");
    EXPECT_EQ(text("MemoTain"), halfYear);

    // The checkup row has no dispensing days: its detail view is empty.
    form->GridInstitutionDblClick(institutions()->rowCount() - 1);
    EXPECT_EQ(text("LabelTainName"), "特定健診");
    EXPECT_EQ(text("MemoTain"), "");
    EXPECT_TRUE(button("BtnBack")->isVisibleTo(form.get()));
    // The header row is no institution.
    form->GridInstitutionDblClick(0);
    EXPECT_EQ(text("LabelTainName"), "特定健診");
}

TEST_F(OpenPatientWindowTest, SecondPatientWhoseSummaryFails_LeavesNothingOfTheFirst)
{
    doubleClick(QStringLiteral("00031"));
    ASSERT_FALSE(text("MemoTain").isEmpty());
    const QString firstSelf = text("MemoSelf");

    // Every drug-information request of the next opening fails.
    ASSERT_TRUE(sim().setFaults(QStringLiteral("status onlinedruggetv2 500")));
    control<QLineEdit>(*form, "EditSearch")->setText(QStringLiteral("00035"));
    button("BtnSearch")->click();
    ASSERT_TRUE(sim().setFaults(QString()));
    EXPECT_TRUE(ui.messages.isEmpty());

    EXPECT_EQ(gridLines(), "医療機関名\t\n\t\n");
    EXPECT_EQ(text("MemoTain"), "");
    const TainHistory& tain = form->panes().tain;
    EXPECT_TRUE(tain.FMonthList.isEmpty());
    EXPECT_TRUE(tain.FPrescList.isEmpty());
    EXPECT_TRUE(tain.FInstMonthMap.isEmpty());
    EXPECT_TRUE(tain.FMedInstMonths.isEmpty());
    EXPECT_TRUE(tain.FTkkDates.isEmpty());
    EXPECT_FALSE(tain.FDrugLoadOK);
    EXPECT_EQ(text("Label1"), "00035");
    EXPECT_EQ(text("LabelAge"), "");
    // The own-clinic history is the second patient's.
    EXPECT_NE(text("MemoSelf"), firstSelf);
    EXPECT_TRUE(text("MemoSelf").startsWith(QStringLiteral("2025.05.24\n")));
}

TEST_F(OpenPatientWindowTest, UnreadableDrugInformationPdf_ErrorBoxAndTheOpeningStopsThere)
{
    // The PDF folder is the installation folder; the patient's drug-information PDF is locked.
    ASSERT_TRUE(makeUnreadableFile(home.file(QStringLiteral("YZK20250601_00031X.pdf"))));
    // The double-click as the grid reports it, through the handler boundary.
    ASSERT_TRUE(form->patientList().selectPatient(QStringLiteral("00031")));
    Q_EMIT control<QTableWidget>(*form, "GridPatient")->cellDoubleClicked(form->patientList().selectedRow(), 1);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Error);
    // The labels show whom the opening was for; the steps after the PDF did not run.
    EXPECT_EQ(text("Label1"), "00031");
    EXPECT_EQ(gridLines(), "医療機関名\t\n\t\n");
    EXPECT_EQ(text("MemoTain"), "");
    EXPECT_EQ(text("LabelAge"), "");
    EXPECT_FALSE(form->panes().tain.FDrugLoadOK);

    const Run cliRun = cli({QStringLiteral("patient"), QStringLiteral("00031")});
    EXPECT_EQ(cliRun.status, 1);
    EXPECT_EQ(cliRun.out, "");
    EXPECT_EQ(cliRun.err, ui.messages[0].text + "\n");
}

// Whichever step stops or thins out the opening of a second patient, the window shows
// nothing of the first under the second's name, and "PDF_Y" opens the second's file. The first
// patient is left in the detail view, with the month label of a search and the own-clinic
// history in the all mode, so every pane and label has something to lose.
TEST_F(OpenPatientWindowTest, SecondOpening_AnyFailurePoint_ShowsNothingOfTheFirstPatient)
{
    const QString firstPdf = home.file(QStringLiteral("YZK20250601_00031X.pdf"));
    const QString secondPdf = home.file(QStringLiteral("YZK20250601_00035X.pdf"));
    home.writeFile(QStringLiteral("YZK20250601_00031X.pdf"), "%PDF-1.4\n");
    const QString grid = QStringLiteral("医療機関名\t\n");
    const QString emptyGrid = QStringLiteral("医療機関名\t\n\t\n");
    const struct {
        const char* failure;
        QString faults;
        bool unreadablePdf;
        QString labelTainName, grid, labelTainMonth, labelSelfMonth, selfStart;
    } cases[] = {
        {"nothing fails", {}, false, "他院", grid, "2024年07月", "2025年05月", "2025.05.24\n"},
        {"summary", "status onlinedruggetv2 500", false, "", emptyGrid, "", "2025年05月", "2025.05.24\n"},
        {"one detail month", "status onlinedruggetv2 500 2", false, "他院", grid, "2024年07月", "2025年05月",
         "2025.05.24\n"},
        {"unreadable PDF", {}, true, "", emptyGrid, "", "", ""},
        {"medical information", "status onlinemedgetv2 500", false, "他院", grid, "2024年07月", "2025年05月",
         "2025.05.24\n"},
        {"own-clinic history", "status medicalgetv2 500", false, "他院", grid, "2024年07月", "2025年06月", ""},
    };
    auto* edit = control<QLineEdit>(*form, "EditSearch");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        ui.messages.clear();
        ui.opened.clear();
        QFile::remove(secondPdf);
        if (c.unreadablePdf)
            ASSERT_TRUE(makeUnreadableFile(secondPdf));
        else
            home.writeFile(QStringLiteral("YZK20250601_00035X.pdf"), "%PDF-1.4\n");

        // The first patient, by search (the month label), then in the detail view with the
        // own-clinic history of every month.
        edit->setText(QStringLiteral("00031"));
        button("BtnSearch")->click();
        ASSERT_EQ(text("LabelTainMonth"), "2024年07月");
        form->GridInstitutionDblClick(institutionRow(QStringLiteral("東都中央病院")));
        button("BtnSelfAll")->click();
        ASSERT_EQ(text("LabelTainName"), "東都中央病院");
        ASSERT_TRUE(button("BtnBack")->isVisibleTo(form.get()));
        ASSERT_EQ(text("LabelSelfMonth"), "全て");
        ASSERT_TRUE(ui.messages.isEmpty());

        ASSERT_TRUE(sim().setFaults(c.faults));
        edit->setText(QStringLiteral("00035"));
        button("BtnSearch")->click();
        ASSERT_TRUE(sim().setFaults(QString()));

        EXPECT_EQ(ui.messages.size(), c.unreadablePdf ? 1 : 0);
        EXPECT_EQ(text("Label1"), "00035");
        EXPECT_EQ(text("Label2"), control<QTableWidget>(*form, "GridPatient")->item(1, 2)->text());
        EXPECT_EQ(text("LabelTainName"), c.labelTainName);
        EXPECT_EQ(gridLines(), c.grid);
        EXPECT_EQ(text("MemoTain"), "");
        EXPECT_EQ(text("LabelTainMonth"), c.labelTainMonth);
        EXPECT_FALSE(button("BtnBack")->isVisibleTo(form.get()));
        EXPECT_TRUE(button("BtnTainAll")->isVisibleTo(form.get()));
        EXPECT_EQ(button("BtnTainAll")->text(), "全て");
        EXPECT_EQ(text("LabelSelfMonth"), c.labelSelfMonth);
        EXPECT_TRUE(text("MemoSelf").startsWith(c.selfStart)) << qPrintable(text("MemoSelf"));
        if (c.selfStart.isEmpty()) {
            EXPECT_EQ(text("MemoSelf"), "");
        }
        EXPECT_EQ(button("BtnSelfAll")->text(), "全て");
        EXPECT_TRUE(button("BtnSelfPrevMonth")->isEnabled());

        // The PDF buttons read the same record of the opened patient.
        button("BtnPDFY")->click();
        EXPECT_EQ(ui.opened, QStringList({secondPdf}));

        // The command line, under the same failure, prints what the window shows.
        if (!c.unreadablePdf) {
            ASSERT_TRUE(sim().setFaults(c.faults));
            const Run patient = cli({QStringLiteral("patient"), QStringLiteral("00035")});
            ASSERT_TRUE(sim().setFaults(QString()));
            EXPECT_EQ(patient.status, 0) << qPrintable(patient.err);
            EXPECT_EQ(patient.out, gridLines() + "--\n" + text("MemoTain") + "--\n" + text("LabelAge") + "\n");
        }
    }
    EXPECT_TRUE(QFile::exists(firstPdf));
}

// A blank ID (the empty row of an empty list) empties the labels and every pane and sends
// nothing.
TEST_F(OpenPatientWindowTest, BlankId_EmptiesLabelsAndPanes)
{
    doubleClick(QStringLiteral("00031"));
    form->GridInstitutionDblClick(institutionRow(QStringLiteral("東都中央病院")));
    ASSERT_TRUE(sim().resetStats());

    form->OpenPatient(QString(), QString());
    EXPECT_EQ(sim().stats().value("requests").toInt(), 0);
    EXPECT_EQ(text("Label1"), "");
    EXPECT_EQ(text("Label2"), "");
    EXPECT_EQ(text("LabelAge"), "");
    EXPECT_EQ(gridLines(), "医療機関名\t\n\t\n");
    EXPECT_EQ(text("MemoTain"), "");
    EXPECT_EQ(text("MemoSelf"), "");
    EXPECT_EQ(text("LabelSelfMonth"), "");
    EXPECT_EQ(text("LabelTainName"), "");
    EXPECT_FALSE(button("BtnBack")->isVisibleTo(form.get()));
    EXPECT_TRUE(button("BtnTainAll")->isVisibleTo(form.get()));
    button("BtnPDFY")->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, "患者を選択してください。");
}

// The institution code read when the settings window closes is the one every redraw of the
// overview uses, as printing does: the clinic that is no longer the own one gets its row.
TEST_F(OpenPatientWindowTest, ChangedInstitutionCode_ReachesTheRedrawnOverview)
{
    doubleClick(QStringLiteral("00031"));
    ASSERT_LT(institutionRow(QStringLiteral("あおば内科クリニック")), 0);
    home.writeFile(QStringLiteral("user.ini"),
                   QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                  "KIKANCD=7654321\r\nREFRESH=60\r\n[COKBN]\r\nCHCK=1\r\n")
                       .arg(sim().baseUrl())
                       .toUtf8());
    form->MenuWebORCAClick();

    const struct {
        const char* redraw;
        std::function<void()> action;
        QStringList cliArgs;
    } cases[] = {
        {"全て", [&] { button("BtnTainAll")->click(); }, {"--all"}},
        {"半年間", [&] { button("BtnTainAll")->click(); }, {}},
        {"戻る",
         [&] {
             form->GridInstitutionDblClick(institutionRow(QStringLiteral("東都中央病院")));
             button("BtnBack")->click();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redraw);
        c.action();
        EXPECT_GE(institutionRow(QStringLiteral("あおば内科クリニック")), 1);
        const Run patient = cli(QStringList{QStringLiteral("patient"), QStringLiteral("00031")} + c.cliArgs);
        EXPECT_EQ(patient.out, gridLines() + "--\n" + text("MemoTain") + "--\n" + text("LabelAge") + "\n");
    }
}

// A double-click on the header row opens nobody, even with a patient selected.
TEST_F(OpenPatientWindowTest, DoubleClickOnTheHeaderRow_OpensNobody)
{
    auto* patients = control<QTableWidget>(*form, "GridPatient");
    ASSERT_TRUE(form->patientList().selectPatient(QStringLiteral("00031")));
    ASSERT_TRUE(sim().resetStats());
    for (int col = 0; col < patients->columnCount(); ++col)
        Q_EMIT patients->cellDoubleClicked(0, col);
    EXPECT_EQ(sim().stats().value("requests").toInt(), 0);
    EXPECT_EQ(text("Label1"), "カルテ番号");
    EXPECT_EQ(form->panes().FPatientID, "");

    // The same row reported below the header opens the patient.
    Q_EMIT patients->cellDoubleClicked(form->patientList().selectedRow(), 2);
    EXPECT_EQ(text("Label1"), "00031");
}

TEST_F(OpenPatientWindowTest, SelfMonthButtons_AllAndCurrentMonth)
{
    control<QComboBox>(*form, "ComboBoxSearch")->setCurrentIndex(0);
    control<QLineEdit>(*form, "EditSearch")->setText(QStringLiteral("00035"));
    button("BtnSearch")->click();
    // Nothing this month: the nearest earlier month with treatment.
    EXPECT_EQ(text("LabelSelfMonth"), "2025年05月");
    EXPECT_TRUE(text("MemoSelf").startsWith(QStringLiteral("2025.05.24\n"))) << qPrintable(text("MemoSelf"));

    button("BtnSelfPrevMonth")->click();
    // May has nothing before it for two months: March, the nearest earlier month.
    EXPECT_EQ(text("LabelSelfMonth"), "2025年03月");
    button("BtnSelfAll")->click();
    EXPECT_EQ(text("LabelSelfMonth"), "全て");
    EXPECT_EQ(button("BtnSelfAll")->text(), "当月");
    EXPECT_FALSE(button("BtnSelfPrevMonth")->isEnabled());
    const QString all = text("MemoSelf");
    EXPECT_TRUE(all.contains(QStringLiteral("2025.05.10")));
    EXPECT_TRUE(all.contains(QStringLiteral("2023.")));
    button("BtnSelfAll")->click();
    EXPECT_EQ(button("BtnSelfAll")->text(), "全て");
    EXPECT_TRUE(button("BtnSelfPrevMonth")->isEnabled());
    EXPECT_EQ(text("LabelSelfMonth"), "2025年03月");
}

TEST_F(OpenPatientWindowTest, Search_ChartNumberNameAndMessages_TimerLeavesTheResult)
{
    auto* kind = control<QComboBox>(*form, "ComboBoxSearch");
    auto* edit = control<QLineEdit>(*form, "EditSearch");
    const QTableWidget* patients = control<QTableWidget>(*form, "GridPatient");
    const int listed = patients->rowCount();

    // ORCA knows the patient only with its zeros: not found, the list unchanged.
    edit->setText(QStringLiteral("35"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, "該当する患者が見つかりませんでした。");
    EXPECT_EQ(patients->rowCount(), listed);

    // Switching the kind empties the field; a name in three cached names lists them.
    kind->setCurrentIndex(1);
    EXPECT_EQ(edit->text(), "");
    edit->setText(QStringLiteral("子"));
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(form->patientList().searchActive());
    // The cached names holding the text, in the cache's order, with their marks.
    QStringList names;
    QString markOf00012;
    for (int r = 1; r < patients->rowCount(); ++r) {
        EXPECT_EQ(patients->item(r, 0)->text(), QString::number(r));
        names << patients->item(r, 2)->text();
        if (patients->item(r, 1)->text() == QLatin1String("00012"))
            markOf00012 = patients->item(r, 3)->text();
    }
    EXPECT_GE(names.size(), 3);
    EXPECT_TRUE(names.contains(QStringLiteral("三上　照子")));
    for (const QString& name : names)
        EXPECT_TRUE(name.contains(QStringLiteral("子"))) << qPrintable(name);
    EXPECT_EQ(markOf00012, "◎T");
    EXPECT_EQ(text("Label1"), "カルテ番号"); // nobody opened

    // The refresh timer leaves the search result alone.
    form->TimerRefreshTimer();
    EXPECT_EQ(patients->rowCount(), names.size() + 1);

    // One match opens the patient as a chart-number search does.
    edit->setText(QStringLiteral("健一"));
    button("BtnSearch")->click();
    ASSERT_EQ(patients->rowCount(), 2);
    EXPECT_EQ(patients->item(1, 1)->text(), "00031");
    EXPECT_EQ(text("Label1"), "00031");
    EXPECT_EQ(text("LabelAge"), "72歳");
    // The month label names the oldest month of the drug information.
    // The oldest month asked for in detail: eleven months back.
    EXPECT_EQ(text("LabelTainMonth").toStdString(), "2024年07月");
}

// The chart number is typed with the input method off; one typed in full-width digits with
// Japanese input still on finds the patient. The name keeps the input method.
TEST_F(OpenPatientWindowTest, ChartNumberSearch_InputMethodOff_FullWidthDigitsFound)
{
    auto* kind = control<QComboBox>(*form, "ComboBoxSearch");
    auto* edit = control<QLineEdit>(*form, "EditSearch");
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    kind->setCurrentIndex(1);
    EXPECT_TRUE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    kind->setCurrentIndex(0);
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));

    edit->setText(QStringLiteral("　０００３５　"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(ui.messages.isEmpty()) << qPrintable(ui.messages.value(0).text);
    EXPECT_EQ(text("Label1"), "00035");
    EXPECT_EQ(control<QTableWidget>(*form, "GridPatient")->item(1, 1)->text(), "00035");

    const Run search = cli({QStringLiteral("search"), QStringLiteral("--id"), QStringLiteral("０００３５")});
    EXPECT_EQ(search.status, 0) << qPrintable(search.err);
    EXPECT_TRUE(search.out.startsWith(QStringLiteral("1\t00035\t"))) << qPrintable(search.out);
}

// On the screen: the institution grid scrolled to its last month keeps the institution names
// and its header row where they were; the patient list scrolled to its last row keeps its
// header row. Rows keep the grid's row height.
TEST_F(OpenPatientWindowTest, ScrolledGrids_KeepNamesAndHeaderRowsInView)
{
    form->resize(900, 420);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->formShown(); }, 60000)) << "the window's first load did not end";

    // Today's list first (its longest), then the institutions of a patient of yesterday's.
    auto* patients = control<QTableWidget>(*form, "GridPatient");
    const std::function<void()> openFromYesterday = [&] {
        form->BtnPrevDayClick();
        doubleClick(QStringLiteral("00031"));
        QApplication::processEvents();
    };
    const struct {
        QTableWidget* grid;
        Qt::Orientation scroll;
        std::function<void()> before;
    } cases[] = {{patients, Qt::Vertical, [] {}},
                 {institutions(), Qt::Horizontal, openFromYesterday},
                 {institutions(), Qt::Vertical, [] {}}};
    for (const auto& c : cases) {
        c.before();
        SCOPED_TRACE(c.grid->objectName().toStdString() + (c.scroll == Qt::Horizontal ? " sideways" : " down"));
        QWidget* viewport = c.grid->viewport();
        QScrollBar* bar = c.scroll == Qt::Horizontal ? c.grid->horizontalScrollBar() : c.grid->verticalScrollBar();
        // A view lays out its rows, and sets its scroll range, once the event loop comes round
        // again; on a loaded machine that can be after the grid was filled. The scroll bar that
        // range shows then narrows the viewport through a queued call. Both are made now, so
        // that the range is final before it is judged.
        c.grid->doItemsLayout();
        QCoreApplication::sendPostedEvents();
        if (c.grid == institutions() && c.scroll == Qt::Vertical && bar->maximum() == 0)
            continue; // all rows in view: nothing to scroll
        // The end state: a range, the bar shown, and the viewport laid out beside the bar.
        const auto laidOut = [&] {
            const QWidget* barArea = bar->parentWidget();
            return bar->maximum() > 0 && bar->isVisible() && barArea
                && !viewport->geometry().intersects(barArea->geometry());
        };
        ASSERT_TRUE(QTest::qWaitFor(laidOut, 60000)) << "the grid did not lay out its scroll bar";
        const QRect fixed = c.scroll == Qt::Horizontal ? QRect(0, 0, c.grid->columnWidth(0), viewport->height())
                                                       : QRect(0, 0, viewport->width(), c.grid->rowHeight(0));
        const QRect inViewport = fixed.translated(viewport->geometry().topLeft());
        const QImage before = c.grid->grab().toImage().copy(inViewport);
        const QString lastText = c.scroll == Qt::Horizontal ? c.grid->item(0, c.grid->columnCount() - 1)->text()
                                                            : c.grid->item(c.grid->rowCount() - 1, 1)->text();
        bar->setValue(bar->maximum());
        // The last column (or row) has come into view.
        const QModelIndex last = c.scroll == Qt::Horizontal ? c.grid->model()->index(0, c.grid->columnCount() - 1)
                                                            : c.grid->model()->index(c.grid->rowCount() - 1, 1);
        EXPECT_TRUE(viewport->rect().contains(c.grid->visualRect(last))) << qPrintable(lastText);
        EXPECT_EQ(c.grid->grab().toImage().copy(inViewport), before);
        for (int r = 0; r < c.grid->rowCount(); ++r)
            ASSERT_EQ(c.grid->rowHeight(r), c.grid->rowHeight(0)) << r;
        bar->setValue(0);
    }
}

TEST_F(OpenPatientWindowTest, CommandLinePrintsWhatTheWindowShows_EveryDemoPatient)
{
    for (const QString id : {"00031", "00032", "00033", "00034", "00035", "00036"}) {
        SCOPED_TRACE(id.toStdString());
        if (!form->patientList().selectPatient(id)) {
            control<QComboBox>(*form, "ComboBoxSearch")->setCurrentIndex(0);
            control<QLineEdit>(*form, "EditSearch")->setText(id);
            button("BtnSearch")->click();
        } else {
            form->GridPatientDblClick();
        }
        ASSERT_EQ(text("Label1"), id);
        const QString shown = gridLines() + "--\n" + text("MemoTain") + "--\n" + text("LabelAge") + "\n";
        const Run patient = cli({QStringLiteral("patient"), id});
        EXPECT_EQ(patient.status, 0) << qPrintable(patient.err);
        EXPECT_EQ(patient.out, shown);

        const Run self = cli({QStringLiteral("self"), id});
        EXPECT_EQ(self.status, 0) << qPrintable(self.err);
        EXPECT_EQ(self.out, text("LabelSelfMonth") + "\n--\n" + text("MemoSelf"));

        if (id == QLatin1String("00031")) {
            button("BtnTainAll")->click();
            const Run all = cli({QStringLiteral("patient"), id, QStringLiteral("--all")});
            EXPECT_EQ(all.out, gridLines() + "--\n" + text("MemoTain") + "--\n" + text("LabelAge") + "\n");
            form->GridInstitutionDblClick(institutionRow(QStringLiteral("ひかり眼科")));
            const Run detail =
                cli({QStringLiteral("patient"), id, QStringLiteral("--detail"), QStringLiteral(" ひかり眼科")});
            EXPECT_EQ(detail.out, gridLines() + "--\n" + text("MemoTain") + "--\n" + text("LabelAge") + "\n");
            const Run unknown =
                cli({QStringLiteral("patient"), id, QStringLiteral("--detail"), QStringLiteral("みどり薬局")});
            EXPECT_EQ(unknown.status, 1);
            EXPECT_EQ(unknown.err, "該当する医療機関がありません: みどり薬局\n");
        }
    }

    ASSERT_TRUE(sim().resetStats());
    const Run search = cli({QStringLiteral("search"), QStringLiteral("--id"), QStringLiteral("00031")});
    EXPECT_EQ(search.status, 0) << qPrintable(search.err);
    // The patient request and the whole opening over kept-alive connections, no more than
    // [PARAMA] CONNECTIONS (4 when not set) opened in all.
    const QJsonObject stats = sim().stats();
    EXPECT_LE(stats.value("connections").toInt(), 4);
    EXPECT_GT(stats.value("requests").toInt(), 17);
    EXPECT_TRUE(search.out.startsWith(QStringLiteral("1\t00031\t多田　健一\t◎T\n\n医療機関名\t25/06\t")))
        << qPrintable(search.out);
    const Run missing = cli({QStringLiteral("search"), QStringLiteral("--id"), QStringLiteral("35")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    const Run blank = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("  ")});
    EXPECT_EQ(blank.status, 2);
}

// 00037 has loxoprofen from さくら整形外科 (2025-05-29, 14 days) and from 東都中央病院
// (2025-06-05, 14 days); 00038 the same from both, five months apart.
TEST_F(OpenPatientWindowTest, DuplicateHint_LabelAboveTheMemoAndTheCommand)
{
    const QString line = QStringLiteral(
        "重複投薬の可能性: ロキソプロフェンナトリウム水和物（さくら整形外科 5/29〜6/11、東都中央病院 6/5〜6/18）");
    auto* hint = control<QLabel>(*form, "LabelDupHint");
    auto open = [this](const QString& id) {
        control<QComboBox>(*form, "ComboBoxSearch")->setCurrentIndex(0);
        control<QLineEdit>(*form, "EditSearch")->setText(id);
        button("BtnSearch")->click();
        ASSERT_EQ(text("Label1"), id);
    };

    open(QStringLiteral("00037"));
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), line);
    EXPECT_EQ(hint->toolTip(), line);
    // Never copied.
    button("BtnCopy")->click();
    ASSERT_EQ(ui.clipboard.size(), 1);
    EXPECT_FALSE(ui.clipboard.last().contains(QStringLiteral("重複"))) << qPrintable(ui.clipboard.last());
    // It stays in an institution's detail view and back.
    form->GridInstitutionDblClick(institutionRow(QStringLiteral("さくら整形外科")));
    ASSERT_TRUE(form->panes().tainPanel.FTainDetailMode);
    EXPECT_EQ(hint->text(), line);
    button("BtnBack")->click();
    EXPECT_EQ(hint->text(), line);

    const Run duplicates = cli({QStringLiteral("duplicates"), QStringLiteral("00037")});
    EXPECT_EQ(duplicates.status, 0) << qPrintable(duplicates.err);
    EXPECT_EQ(duplicates.out,
              "ロキソプロフェンナトリウム水和物\tさくら整形外科\t2025-05-29\t2025-06-11\n"
              "ロキソプロフェンナトリウム水和物\t東都中央病院\t2025-06-05\t2025-06-18\n");

    open(QStringLiteral("00038"));
    EXPECT_TRUE(hint->isHidden());
    EXPECT_EQ(hint->text(), "");
    const Run none = cli({QStringLiteral("duplicates"), QStringLiteral("00038")});
    EXPECT_EQ(none.status, 0) << qPrintable(none.err);
    EXPECT_EQ(none.out, "");

    // A failed summary after a patient with a hint leaves none.
    open(QStringLiteral("00037"));
    ASSERT_FALSE(hint->isHidden());
    open(QStringLiteral("00034"));
    EXPECT_TRUE(hint->isHidden());
    EXPECT_EQ(hint->text(), "");

    // DUPCHECK=0 hides it in the window only.
    home.writeFile(QStringLiteral("user.ini"),
                   QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                  "KIKANCD=1234567\r\nDUPCHECK=0\r\n[COKBN]\r\nCHCK=1\r\n")
                       .arg(sim().baseUrl())
                       .toUtf8());
    open(QStringLiteral("00037"));
    EXPECT_TRUE(hint->isHidden());
    EXPECT_EQ(cli({QStringLiteral("duplicates"), QStringLiteral("00037")}).out, duplicates.out);

    const Run usage = cli({QStringLiteral("duplicates")});
    EXPECT_EQ(usage.status, 2);
}

namespace {

// The words of a PDF with their boxes, as pdftotext -bbox reads them.
QStringList pdfWords(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {QStringLiteral("pdftotext failed on ") + pdf};
    QStringList words;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("<word")))
            words.append(line.trimmed());
    }
    return words;
}

} // namespace

TEST_F(OpenPatientWindowTest, PrintCommand_LaysOutWhatThePrintButtonsSend)
{
    // The window's printer replaced by a PDF file set up as the command sets up its file.
    QString windowPdf;
    form->setDefaultPrinter(
        DefaultPrinter{[] { return true; }, [&](QPrinter& printer) { setUpNotebookPdf(printer, windowPdf); }});
    const struct {
        const char* button;
        QStringList args;
        std::function<void()> open;
    } cases[] = {
        {"BtnPrint",
         {"--tain", "00031", "--detail", "ひかり眼科"},
         [&] {
             ASSERT_TRUE(form->patientList().selectPatient(QStringLiteral("00031")));
             form->GridPatientDblClick();
             form->GridInstitutionDblClick(institutionRow(QStringLiteral("ひかり眼科")));
         }},
        {"BtnSelfPrint",
         {"--self", "00035"},
         [&] {
             control<QComboBox>(*form, "ComboBoxSearch")->setCurrentIndex(0);
             control<QLineEdit>(*form, "EditSearch")->setText(QStringLiteral("00035"));
             button("BtnSearch")->click();
             ASSERT_FALSE(text("MemoSelf").trimmed().isEmpty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        c.open();
        windowPdf = home.path() + "/window-" + c.button + ".pdf";
        button(c.button)->click();
        ASSERT_TRUE(ui.messages.isEmpty()) << qPrintable(ui.messages.first().text);
        const QString cliPdf = home.path() + "/cli-" + c.button + ".pdf";
        const Run run = cli(QStringList{QStringLiteral("print")} + c.args + QStringList{"--pdf", cliPdf});
        ASSERT_EQ(run.status, 0) << qPrintable(run.err);
        EXPECT_EQ(run.out, "");
        const QStringList words = pdfWords(cliPdf);
        ASSERT_GT(words.size(), 2);
        // The first word of the sheet is the memo's first date.
        EXPECT_TRUE(words.first().contains(QRegularExpression(QStringLiteral(">\\d{4}\\.\\d{2}\\.\\d{2}<"))))
            << qPrintable(words.first());
        EXPECT_EQ(words, pdfWords(windowPdf));
    }

    // The detail's institution follows each date line; the overview prints none.
    const QStringList detail = pdfWords(home.path() + "/cli-BtnPrint.pdf");
    EXPECT_EQ(detail.filter(QStringLiteral("眼科")).isEmpty(), false);

    const Run unknown = cli({"print", "--tain", "00031", "--detail", "みどり薬局", "--pdf", home.path() + "/x.pdf"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "該当する医療機関がありません: みどり薬局\n");
    EXPECT_FALSE(QFile::exists(home.path() + "/x.pdf"));
    EXPECT_EQ(cli({"print", "--self", "00031", "--detail", "ひかり眼科", "--pdf", "y.pdf"}).status, 2);
}

// The log never stops work: with a folder in Log.txt's place the window shows the day's list
// and opens a patient as it does with a writable log, with one connection and with four, and
// says so in its red status line, never in a box. An action whose lines are written clears it.
TEST_F(OpenPatientWindowTest, UnwritableLog_ListAndPatientAsUsual_WarningInTheStatusLine)
{
    const auto patientRows = [this] {
        const QTableWidget* grid = control<QTableWidget>(*form, "GridPatient");
        QStringList rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            rows << cells.join(QLatin1Char('\t'));
        }
        return rows;
    };
    const auto status = [this] { return control<QLabel>(*form, "LabelStatus"); };

    // The fixture's window read yesterday's list with a writable log.
    const QStringList list = patientRows();
    ASSERT_GT(list.size(), 1);
    doubleClick(QStringLiteral("00031"));
    const QString institutions = gridLines();
    const QString overview = text("MemoTain");
    const QString self = text("MemoSelf");
    EXPECT_FALSE(status()->isVisibleTo(form.get()));

    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("Log.txt"))));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Log.txt")));
    const QString warning = QStringLiteral("ログファイルに書き込めません: ") + home.file(QStringLiteral("Log.txt"))
        + QStringLiteral("（理由: 同じ名前のフォルダーがあります）");
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        home.writeFile(QStringLiteral("user.ini"),
                       QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                      "KIKANCD=1234567\r\nREFRESH=60\r\nCONNECTIONS=%2\r\n[COKBN]\r\nCHCK=1\r\n")
                           .arg(sim().baseUrl())
                           .arg(connections)
                           .toUtf8());
        form = std::make_unique<TfrmDrugInfo>(ui, clock);
        form->orca().retryWaitMs = 0;
        form->ResetWindowState();
        form->BtnPrevDayClick();
        EXPECT_EQ(patientRows(), list);
        EXPECT_TRUE(status()->isVisibleTo(form.get()));
        EXPECT_EQ(status()->text(), warning);

        doubleClick(QStringLiteral("00031"));
        EXPECT_TRUE(ui.messages.isEmpty());
        EXPECT_EQ(text("Label2"), "多田　健一");
        EXPECT_EQ(gridLines(), institutions);
        EXPECT_EQ(text("MemoTain"), overview);
        EXPECT_EQ(text("MemoSelf"), self);
        EXPECT_TRUE(status()->isVisibleTo(form.get()));
        EXPECT_EQ(status()->text(), warning);
        EXPECT_EQ(status()->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    ASSERT_TRUE(QDir(home.path()).rmdir(QStringLiteral("Log.txt")));
    doubleClick(QStringLiteral("00031"));
    EXPECT_FALSE(status()->isVisibleTo(form.get()));
    EXPECT_EQ(status()->text(), QString());
}
