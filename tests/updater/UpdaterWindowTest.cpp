// SPDX-License-Identifier: MIT
// The updater's window and its choice dialog, on the offscreen platform.
#include "UpdaterTestSupport.h"

#include "core/Settings.h"
#include "updater/TfrmCfmDsp.h"
#include "updater/TfrmMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Tests the choice dialog and the main window through their real widgets, looked up by object
// name. Clicks for a dialog are queued with a zero timer before DspSet is called, because DspSet
// does not return until the dialog is answered. The UpdaterWindow fixture puts a newer program on
// a local site, and open() builds a window whose choice dialog confirms itself. The window tests
// then call Button2Click and check the files, the log, the widgets and the recorded UI calls.
template <typename T>
T* child(QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace

TEST(TfrmCfmDsp, AnswersAndTextsForEachCase)
{
    TempHome home;
    // The same second choice has two meanings: with both updates on offer (1, 1) it answers 2, the
    // master update alone, but with only the program update (1, 0) it declines and answers 0. With
    // only the master update (0, 1) the second button has no text, and no row picks it.
    const struct {
        int p, m;
        bool second; // pick the second choice
        int result;
        const char* label1;
        const char* radio2;
    } cases[] = {
        {1, 1, false, 1, "プログラム更新とマスター更新のお知らせです", "マスター更新のみ実施する"},
        {1, 1, true, 2, "プログラム更新とマスター更新のお知らせです", "マスター更新のみ実施する"},
        {1, 0, false, 1, "プログラム更新のお知らせです", "プログラム更新を実施しない"},
        {1, 0, true, 0, "プログラム更新のお知らせです", "プログラム更新を実施しない"},
        {0, 1, false, 1, "マスター更新のお知らせです", ""},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, such as "10true" for the declined program update.
        SCOPED_TRACE(testing::Message() << c.p << c.m << c.second);
        RecordingUi ui;
        TfrmCfmDsp dialog(ui);
        // The dialog is the timer's context object, so the queued lambda cannot run once the
        // dialog is destroyed.
        QTimer::singleShot(0, &dialog, [&] {
            if (c.second)
                child<QRadioButton>(dialog, "RadioButton2")->click();
            child<QPushButton>(dialog, "Button1")->click();
        });
        EXPECT_EQ(dialog.DspSet(c.p, c.m), c.result);
        EXPECT_EQ(child<QLabel>(dialog, "Label1")->text(), QString::fromUtf8(c.label1));
        EXPECT_EQ(child<QRadioButton>(dialog, "RadioButton2")->text(), QString::fromUtf8(c.radio2));
        EXPECT_TRUE(dialog.windowTitle() == QStringLiteral("マスター更新の確認"));
    }
}

TEST(TfrmCfmDsp, ClosedWithoutOk_MeansNoUpdate_AndTheSiteButtonOpensTheProductPage)
{
    TempHome home;
    home.writeFile(QStringLiteral("contact.ini"), "[CONTACT]\r\nWebHost=www.maker.example\r\n");
    RecordingUi ui;
    TfrmCfmDsp dialog(ui);
    // The site button comes first, and the dialog must survive it: only the reject() that follows
    // ends DspSet. The host in the address expected below is the WebHost written to contact.ini
    // above.
    QTimer::singleShot(0, &dialog, [&] {
        child<QPushButton>(dialog, "Button2")->click();
        dialog.reject(); // Esc: the dialog has no close box
    });
    EXPECT_EQ(dialog.DspSet(1, 1), 0);
    EXPECT_EQ(ui.opened, QStringList{QStringLiteral("https://www.maker.example/kirobe/")});
}

class UpdaterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.start());
        ASSERT_TRUE(WriteIniValue(QStringLiteral("UPDATE"), QStringLiteral("SITE"), site.site()).ok());
        ASSERT_TRUE(WriteIniValue(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), QStringLiteral("1")).ok());
        home.writeFile(QStringLiteral("Tolvane.exe"), programFile(QStringLiteral("1.0.0.8"), "installed"));
        // Begins with kMakerSigned so that makerVerifier accepts it, and is padded to 400000 bytes
        // so that the download is long enough to report progress in several steps.
        newProgram = programFile(QStringLiteral("1.0.0.9"), kMakerSigned, 400000);
        site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
        site.putFile(QStringLiteral("data/Setup.exe"), newProgram);
    }

    // The window as Quorvel's main shows it, with the tests' verifier; the choice dialog's
    // first choice is accepted with "OK".
    std::unique_ptr<quorvel::TfrmMain> open()
    {
        auto window = std::make_unique<quorvel::TfrmMain>(ui, QStringList{});
        // Set before show(), as showing a window can activate it; the tests start the run
        // themselves with Button2Click.
        window->setRunOnActivate(false);
        window->run().setVerifier(makerVerifier);
        // Waits return at once here, so a retry costs no test time.
        window->run().setWait([](int) {});
        // The lambda uses the fixture's ui, so the window must not outlive the fixture.
        window->setChoiceDialog([this](QWidget* owner, int p, int m) {
            TfrmCfmDsp dialog(ui, owner);
            QTimer::singleShot(0, &dialog,
                               [&dialog] { dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); });
            return dialog.DspSet(p, m);
        });
        window->show();
        return window;
    }

    TempHome home;
    UpdateSiteProcess site;
    RecordingUi ui;
    QByteArray newProgram;
};

TEST_F(UpdaterWindow, WholeRun_ProgressMovesAndTolvaneIsReplacedAndStarted)
{
    ASSERT_TRUE(site.setFaults(QStringLiteral("slow Setup.exe 5")));
    auto window = open();
    QProgressBar* bar = child<QProgressBar>(*window, "ProgressBar1");
    // Connected before the run starts, since Button2Click returns only when the run is over.
    QList<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&values](int v) { values.append(v); });
    EXPECT_FALSE(child<QLabel>(*window, "Label2")->isVisible());
    window->Button2Click();

    QFile program(home.file(QStringLiteral("Tolvane.exe")));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), newProgram);
    // The set drops repeated values, so more than three distinct ones show that the bar moved in
    // steps and did not just jump from start to end.
    EXPECT_GT(QSet<int>(values.begin(), values.end()).size(), 3);
    EXPECT_EQ(bar->maximum(), newProgram.size());
    EXPECT_EQ(child<QLabel>(*window, "Label2")->text(), QStringLiteral("更新終了"));
    EXPECT_FALSE(bar->isVisible());
    ASSERT_EQ(ui.executed.size(), 1);
    EXPECT_EQ(ui.executed.at(0).at(0), home.file(QStringLiteral("Tolvane.exe")));
    EXPECT_FALSE(window->isVisible()); // "終了" performed by the run closed it
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(UpdaterWindow, ClosedDuringTheDownload_AbortsAndClosesAfterTheRunUnwound)
{
    ASSERT_TRUE(site.setFaults(QStringLiteral("slow Setup.exe 100")));
    auto window = open();
    QProgressBar* bar = child<QProgressBar>(*window, "ProgressBar1");
    // Closed once the installer's download is under way (the list's download came first).
    QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [&window, bar, this](int v) {
        // The list is 21 bytes and the installer 400000, so the maximum tells the two downloads
        // apart. The close is queued so that it does not run inside the bar's own signal.
        if (v > 0 && bar->maximum() == newProgram.size())
            QTimer::singleShot(0, window.get(), [&window] { window->close(); });
    });
    window->Button2Click();
    EXPECT_FALSE(window->isVisible());
    // Neither the finished name nor the partial file may remain after an aborted download.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe.part"))));
    EXPECT_TRUE(logLines(home).contains(QStringLiteral("ウィンドウが閉じられたため更新を中断")));
    EXPECT_TRUE(ui.messages.isEmpty());
    // The list was downloaded, so closing does not hand back to Tolvane.
    EXPECT_TRUE(ui.executed.isEmpty());
}
