// SPDX-License-Identifier: MIT
// The export as the drug-information window runs it: the mode question, the save dialog, the
// progress dialog with Cancel, and what the window looks like during and after the run.
#include "QtPrinters.h"
#include "ScriptedOrca.h"

#include "app/Launcher.h"
#include "druginfo/TfrmDrugInfo.h"
#include "export/ExportWindow.h"

#include "ActionOutcome.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "OnModalWindow.h"
#include "OrcaSimProcess.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "orca/OrcaClient.h"
#include "orca/Pending.h"
#include "ui/ActionGuard.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The fixed day behind the proposed file name (20240701) and the last reception day a difference
// run asks for.
const QDate kToday(2024, 7, 1);

// A RecordingUi that also records what the save dialog was given.
class ExportUi final : public Ui {
public:
    // Takes everything except the save dialog; the tests read the messages shown from here.
    RecordingUi recording;
    QString savedTitle;
    QStringList savedFilters;
    QString proposedName;
    // What the save dialog answers; empty means the user cancelled it.
    QString chosenFile;
    // Counts the dialogs asked for, which shows whether a run got as far as choosing a file, and
    // whether a nested one did.
    int saveDialogs = 0;

    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons) override
    {
        return recording.messageBox(kind, text, buttons);
    }
    QString openFileName(const QString& title, const QStringList& filters) override
    {
        return recording.openFileName(title, filters);
    }
    QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) override
    {
        ++saveDialogs;
        savedTitle = title;
        savedFilters = filters;
        proposedName = defaultName;
        return chosenFile;
    }
    QString folderName(const QString& title, const QString& start) override
    {
        return recording.folderName(title, start);
    }
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override
    {
        return recording.passwordPrompt(caption, prompt);
    }
    void setBusy(bool busy) override { recording.setBusy(busy); }
    void setClipboardText(const QString& text) override { recording.setClipboardText(text); }
    bool shellOpen(const QString& documentOrUrl) override { return recording.shellOpen(documentOrUrl); }
    bool shellExecute(const QString& program, const QString& parameters, const QString& verb) override
    {
        return recording.shellExecute(program, parameters, verb);
    }
};

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setWindowTitle(QStringLiteral("薬剤情報"));
        window.show();
        // A minute is long enough that the timer shouldn't fire during a test; only whether it is
        // active matters.
        timer.setInterval(60000);
        timer.start();
        // Given without an extension, so that the tests see ".csv" being added.
        ui.chosenFile = home.file("out");
        home.writeFile("PatientCache.csv",
                       "\xEF\xBB\xBF"
                       "9,九　一郎\r\n10,十　次郎\r\n");
        // Patient 10 has a birth date but no checkup, and still takes a row in the CSV.
        orca.birthDates = {{"9", "2000-03-01"}, {"10", "1960-05-10"}};
        orca.checkupDates = {{"9", {"2024-02-29"}}};
    }

    // Runs the export to its end, as a click on the menu item would. The callback stands in for
    // the mode question: it notes what it was asked and returns answer, so no FetchModeDialog
    // opens. The result must be a success even when the run is cancelled or refused, since the
    // user is told of those by message or not at all.
    void runExport()
    {
        const Result<void> run = CheckupExportWindow::MenuExportTkkClick(
            ui, &window, &timer, orca, clock, [this](QWidget*, const QDate& lastFetch, int count) {
                asked.append({lastFetch, count});
                return answer;
            });
        EXPECT_TRUE(run) << run.error().message.toStdString();
    }

    // Null while no progress dialog exists. It is looked up as a child of the window, so it can be
    // reached from inside a run.
    ExportProgressDialog* progressDialog() { return window.findChild<ExportProgressDialog*>(); }

    // Declared first, so it is set up before the members below and removed after them.
    TempHome home;
    FixedClock clock{QDateTime(kToday, QTime(9, 0))};
    ScriptedOrca orca;
    ExportUi ui;
    QWidget window;
    QTimer timer;
    FetchMode answer = FetchMode::Difference;
    // The last fetch day and the patient count of each question, in order.
    QList<std::pair<QDate, int>> asked;
};

} // namespace

TEST(FetchModeDialog, ShowsTheQuestionAndGivesTheChosenMode)
{
    FetchModeDialog dialog(QDate(2024, 6, 20), 1234);
    EXPECT_EQ(dialog.windowTitle(), "特定健診CSV出力");
    EXPECT_EQ(dialog.findChild<QLabel*>("LabelTitle")->text(), "取得のしかたを選んでください");
    EXPECT_EQ(dialog.findChild<QLabel*>("LabelText")->text(), "前回ORCAから取得した日： 2024/06/20");
    auto* difference = dialog.findChild<QCommandLinkButton*>("LinkDifference");
    auto* full = dialog.findChild<QCommandLinkButton*>("LinkFull");
    EXPECT_EQ(difference->text(), "差分で取得する（速い・通常はこちら）");
    EXPECT_EQ(difference->description(),
              "前回以降に受付した患者と、新しく登録された患者だけをORCAに問い合わせます。"
              "それ以外の患者は前回取得した内容を使います。");
    EXPECT_TRUE(difference->isDefault());
    EXPECT_EQ(full->text(), "全件取り直す");
    EXPECT_EQ(full->description(), "登録されている全員（1234人）をORCAに問い合わせます。数分かかります。");

    // Each way out of the dialog, as AskFetchMode reads it.
    struct Case {
        std::function<void(QDialog&)> act;
        FetchMode expected;
    };
    const Case cases[] = {
        {[](QDialog& d) { d.findChild<QCommandLinkButton*>("LinkDifference")->click(); }, FetchMode::Difference},
        {[](QDialog& d) { d.findChild<QCommandLinkButton*>("LinkFull")->click(); }, FetchMode::Full},
        {[](QDialog& d) { d.findChild<QPushButton*>("BtnCancel")->click(); }, FetchMode::Cancel},
        {[](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, FetchMode::Cancel},
        {[](QDialog& d) { d.close(); }, FetchMode::Cancel},
    };
    for (const Case& c : cases) {
        const OnModalWindow answer("fetch-mode question", [&c](QWidget* window) {
            auto* open = qobject_cast<QDialog*>(window);
            ASSERT_NE(open, nullptr);
            c.act(*open);
        });
        EXPECT_EQ(AskFetchMode(nullptr, QDate(2024, 6, 20), 3), c.expected);
    }
}

TEST_F(ExportWindowTest, FullRun_ShowsProgressKeepsTheWindowAndRestoresTitleAndTimer)
{
    QStringList titles;
    QList<bool> timerActive;
    QList<int> barValues;
    int reentries = 0;
    // Called from inside the run, just before each request. There are two patients with two
    // requests each, birth date then checkups, so every list below gets four entries.
    orca.beforeRequest = [&] {
        titles << window.windowTitle();
        timerActive << timer.isActive();
        ExportProgressDialog* progress = progressDialog();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        barValues << progress->findChild<QProgressBar*>("ProgressExport")->value();
        // Neither closing the window nor a second click may interrupt the run.
        window.close();
        // A nested run that got past the guard would ask for a file, and reentries would rise. It
        // must also return success, which runExport checks.
        const int dialogs = ui.saveDialogs;
        runExport();
        reentries += ui.saveDialogs - dialogs;
    };

    runExport();

    EXPECT_TRUE(asked.isEmpty()); // nothing cached yet: a full run without the question
    EXPECT_EQ(ui.savedTitle, "特定健診CSVの保存先");
    EXPECT_EQ(ui.savedFilters, QStringList({"CSVファイル (*.csv)"}));
    EXPECT_EQ(ui.proposedName, "特定健診受診年月_20240701.csv");
    // The title numbers the patient being asked for, while the bar counts those finished: 0 during
    // the first patient and 1 during the second.
    EXPECT_EQ(titles,
              QStringList({"特定健診取得中... (1/2)", "特定健診取得中... (1/2)", "特定健診取得中... (2/2)",
                           "特定健診取得中... (2/2)"}));
    EXPECT_EQ(barValues, QList<int>({0, 0, 1, 1}));
    EXPECT_EQ(timerActive, QList<bool>({false, false, false, false}));
    EXPECT_EQ(reentries, 0);

    // The extension the dialog's filter stands for is added.
    EXPECT_TRUE(QFile::exists(home.file("out.csv")));
    // One message from the outer run, and none from the four nested attempts.
    ASSERT_EQ(ui.recording.messages.size(), 1);
    EXPECT_EQ(ui.recording.messages.first().kind, Ui::MessageKind::Information);
    // Two rows: the one checkup of patient 9, and patient 10's row without any.
    EXPECT_EQ(ui.recording.messages.first().text, "2人・2件を書き出しました。\r\n" + home.file("out.csv"));
    // The close() calls made during the run were ignored, not put off until its end.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "薬剤情報");
    EXPECT_TRUE(timer.isActive());
    // Each setBusy(true) has been matched by a setBusy(false).
    EXPECT_EQ(ui.recording.busyDepth, 0);
    EXPECT_FALSE(CheckupExportWindow::isRunning());
}

TEST_F(ExportWindowTest, Cancel_StopsAtThePatientUnderWayAndWritesNoCsv)
{
    // The Cancel button, Escape and the progress dialog's close box all cancel. Cancelled while
    // patient 9 is asked, the run uses nothing of that patient (a real client's transfer would
    // have been aborted) and asks no further one.
    const std::function<void(ExportProgressDialog&)> ways[] = {
        [](ExportProgressDialog& d) { d.findChild<QPushButton*>("BtnCancel")->click(); },
        [](ExportProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](ExportProgressDialog& d) { d.close(); },
    };
    for (const auto& cancel : ways) {
        orca.calls.clear();
        ui.recording.messages.clear();
        QFile::remove(home.file("TokuteiCacheORCA.txt"));
        orca.beforeRequest = [&] {
            if (orca.calls.size() == 1)
                cancel(*progressDialog());
        };

        runExport();

        EXPECT_EQ(orca.calls, QStringList({"patientgetv2 9", "onlinespecgetv2 9"}));
        EXPECT_FALSE(QFile::exists(home.file("out.csv")));
        EXPECT_FALSE(QFile::exists(home.file("TokuteiCacheORCA.txt")));
        EXPECT_EQ(ReadIniValue("TOKUTEI", "LASTFETCH", QString()), QString());
        ASSERT_EQ(ui.recording.messages.size(), 1);
        EXPECT_EQ(ui.recording.messages.first().text, "特定健診CSV出力を中止しました。");
        EXPECT_EQ(window.windowTitle(), "薬剤情報");
        EXPECT_TRUE(timer.isActive());
    }
}

TEST_F(ExportWindowTest, Question_IsAskedOnlyWhenADifferenceRunIsPossible)
{
    // A cache together with a recorded LASTFETCH is what makes a difference run possible. Patient
    // 10 is left out of the cache, so it counts as newly registered.
    home.writeFile("TokuteiCacheORCA.txt",
                   "\xEF\xBB\xBF"
                   "9\t2000-03-01\t2024-02-29\r\n");
    ASSERT_TRUE(WriteIniValue("TOKUTEI", "LASTFETCH", "2024-06-30").ok());

    answer = FetchMode::Cancel;
    runExport();
    ASSERT_EQ(asked.size(), 1);
    // The count is that of PatientCache.csv, two patients, not of the one already cached.
    EXPECT_EQ(asked.first(), std::make_pair(QDate(2024, 6, 30), 2));
    // The question comes before the save dialog, so cancelling it leaves nothing else to dismiss.
    EXPECT_EQ(ui.saveDialogs, 0);
    EXPECT_TRUE(orca.calls.isEmpty());
    EXPECT_TRUE(timer.isActive());

    answer = FetchMode::Difference;
    // Patient 9 came today. 2024-06-30 has no entry and is answered with an empty reception list,
    // which is not a failure.
    orca.receptions = {{"2024-07-01", {"9"}}};
    runExport();
    // Both days are asked for, the last fetch day included. Patient 9 was received, so the
    // checkups are fetched again while the birth date comes from the cache; patient 10 isn't
    // cached and needs both requests.
    EXPECT_EQ(orca.calls,
              QStringList({"acceptlstv2 2024-06-30", "acceptlstv2 2024-07-01", "onlinespecgetv2 9", "patientgetv2 10",
                           "onlinespecgetv2 10"}));
    EXPECT_TRUE(QFile::exists(home.file("out.csv")));
}

TEST_F(ExportWindowTest, CancelledSaveDialogAndMissingPatientCache_WriteNothing)
{
    ui.chosenFile.clear();
    runExport();
    EXPECT_TRUE(orca.calls.isEmpty());
    EXPECT_TRUE(ui.recording.messages.isEmpty());
    EXPECT_TRUE(timer.isActive());

    QFile::remove(home.file("PatientCache.csv"));
    runExport();
    // Still the one dialog of the first run: a missing patient cache is reported before a file is
    // asked for.
    EXPECT_EQ(ui.saveDialogs, 1);
    ASSERT_EQ(ui.recording.messages.size(), 1);
    EXPECT_EQ(ui.recording.messages.first().text,
              "患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。");
    EXPECT_FALSE(QFile::exists(home.file("TokuteiCacheORCA.txt")));
}

TEST(ExportWindowAndCommandLine, WriteTheSameBytesForTheSameData)
{
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    ASSERT_TRUE(sim.start({"--user", "ormaster", "--key", "demo-api-key"})) << qPrintable(sim.errorText());
    TempHome home;
    // Read by both sides: by loadSettings below and by the CLI through --home. It has to be
    // written before either.
    home.writeFile("user.ini",
                   QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                  "[COKBN]\r\nCHCK=1\r\n")
                       .arg(sim.baseUrl())
                       .toUtf8());
    // The IDs are deliberately not in ascending order, so the two outputs also have to agree on
    // the order of rows.
    home.writeFile("PatientCache.csv",
                   "\xEF\xBB\xBF"
                   "00003,a\r\n00100,漆原　春香\r\n00101,桐谷　誠\r\n00102,早瀬　陽菜\r\n"
                   "00104,真鍋　由紀\r\n00105,野々村　茂\r\n00031,b\r\n");

    OrcaClient orca;
    orca.loadSettings();
    ExportUi ui;
    ui.chosenFile = home.file("window.csv");
    QWidget window;
    // There is no timer to pause and no callback for the question; with no cache yet, none is
    // asked. The system clock is used because the CLI reckons ages and the current day by the real
    // date.
    ASSERT_TRUE(CheckupExportWindow::MenuExportTkkClick(ui, &window, nullptr, orca, Clock::system()));
    ASSERT_EQ(ui.recording.messages.size(), 1);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Hands the child the configuration folder this process uses, so both sides work with the same
    // one.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    cli.setProcessEnvironment(env);
    // --mode full makes the CLI ask ORCA for everyone again, although the window's run has just
    // left a cache in the same home.
    cli.start(QStringLiteral(TOLVANE_CLI_PATH),
              {"--home", home.path(), "export-checkups", home.file("cli.csv"), "--mode", "full"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();

    const QByteArray bytes = home.readFile("window.csv");
    // The header and one row for each of the seven patients make eight lines. More than eight
    // means someone with several checkups is among them, and rules out comparing two nearly empty
    // files.
    EXPECT_GT(bytes.count("\r\n"), 8);
    EXPECT_EQ(home.readFile("cli.csv"), bytes);
}

// The message about the missing patient cache comes from the export itself, so seeing it proves
// that the menu item is wired to it, with no dialog to operate.
TEST(DrugInfoWindowMenu, ExportItem_RunsTheExport)
{
    TempHome home;
    RecordingUi ui;
    FixedClock clock{QDateTime(kToday, QTime(9, 0))};
    TfrmDrugInfo form(ui, clock, std::make_unique<FakeOrcaClient>(), {}, exportWindowOpener());
    auto* item = form.findChild<QAction*>("MenuExportTkk");
    ASSERT_NE(item, nullptr);
    item->trigger(); // no PatientCache.csv yet
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.first().text, "患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。");
}

namespace {

class ExportWindowConnections : public DemoClinicSuite {
protected:
    void TearDown() override { sim().setFaults(QString()); }
};

const QStringList kUnderWayPatients = {"00100", "00101", "00102", "00103", "00104", "00105",
                                       "00001", "00002", "00003", "00004", "00005", "00006"};
// The patients from this line on are the last three: over four connections all of them are
// on the wire together once the run has come to the first.
constexpr int kHeldFrom = 9;

struct WindowCancel {
    ActionOutcome outcome;
    QStringList messages;
    bool clicked = false;
    int sentAfterCancel = -1;
    int heldClosed = -1;
};

// Where Cancel is clicked once the dialog shows the patient of kHeldFrom: at the dialog's step,
// before the patient is taken (the click waits until the server holds what is under way), or
// while the window waits for that patient's answer.
enum class ClickAt { Step, Wire };

// Runs the export from the window as the drug-information window's action does (its thread
// waits for requests in its event loop), with the first request of every patient from
// kHeldFrom on held at the server, and clicks Cancel once the dialog shows that patient and the
// server holds `held` requests with none waiting for a connection.
WindowCancel cancelFromWindow(OrcaSimProcess& sim, int connections, int held, ClickAt at)
{
    WindowCancel result;
    TempHome home;
    QByteArray patients("\xEF\xBB\xBF");
    for (const QString& id : kUnderWayPatients)
        patients += id.toUtf8() + ",患者\r\n";
    home.writeFile("PatientCache.csv", patients);
    QString faults;
    for (const QString& id : kUnderWayPatients.mid(kHeldFrom))
        faults += QStringLiteral("gather patientgetv2?id=%1 1000\n").arg(id);
    EXPECT_TRUE(sim.setFaults(faults));
    const ActionSettings settings = simActionSettings(sim, connections);
    const ActionScope scope(settings);
    OrcaClient orca;
    orca.useSettings(settings);
    const FixedClock clock(QDateTime(kDemoToday, QTime(9, 0)));
    ExportUi ui;
    ui.chosenFile = home.file("out.csv");
    QWidget window;
    EXPECT_TRUE(sim.resetStats());

    qsizetype requestsAtCancel = 0;
    const QString shown = QStringLiteral("(%1/%2)").arg(kHeldFrom + 1).arg(kUnderWayPatients.size());
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<ExportProgressDialog*>();
        if (!dialog || result.clicked || !dialog->findChild<QLabel*>("LabelStep")->text().contains(shown))
            return;
        if (at == ClickAt::Step) {
            // Inside the step's event processing: the run goes on only after the click.
            EXPECT_TRUE(sim.waitUntilHeld(held));
        } else if (sim.stats().value("held").toInt() != held) {
            return;
        }
        EXPECT_EQ(orca.waitingForConnection(), 0);
        requestsAtCancel = sim.requests().size();
        result.clicked = true;
        dialog->findChild<QPushButton*>("BtnCancel")->click();
    });
    watcher.start();
    Result<void> run = Error{};
    {
        ActionGuard guard(&window);
        setPendingWaiter({[&guard](const std::function<bool()>& done) { guard.waitUntil(done); }, guard.waker()});
        run = CheckupExportWindow::MenuExportTkkClick(ui, &window, nullptr, orca, clock);
        setPendingWaiter({});
    }
    watcher.stop();
    EXPECT_TRUE(run);
    EXPECT_FALSE(CheckupExportWindow::isRunning());
    for (const RecordingUi::Message& message : ui.recording.messages)
        result.messages << message.text;

    result.sentAfterCancel = int(sim.requests().size() - requestsAtCancel);
    // Lets the held requests go; the server then looks whether their clients left.
    EXPECT_TRUE(sim.setFaults(QString()));
    EXPECT_TRUE(sim.waitUntilHeld(0));
    result.heldClosed = sim.stats().value("held_closed").toInt();
    result.outcome = ActionOutcome::collect(home, sim);
    return result;
}

} // namespace

// Cancel in the progress dialog while the patients ahead of the one shown are on the wire: they
// are aborted, nothing more is sent, and the run stops at the patient the dialog showed, as
// with one connection.
TEST_F(ExportWindowConnections, CancelWhilePatientsAreUnderWay_LeavesWhatOneConnectionLeaves)
{
    // At the dialog's step one connection has nothing under way; four have the last three.
    const WindowCancel one = cancelFromWindow(sim(), 1, 0, ClickAt::Step);
    const WindowCancel four = cancelFromWindow(sim(), 4, 3, ClickAt::Step);
    for (const WindowCancel* run : {&one, &four}) {
        EXPECT_TRUE(run->clicked);
        EXPECT_EQ(run->messages, QStringList{"特定健診CSV出力を中止しました。"});
        EXPECT_EQ(run->sentAfterCancel, 0);
        EXPECT_FALSE(run->outcome.files.contains("out.csv"));
        // The patients before the stop but 00104 (whose checkups fail), and nothing of those
        // under way.
        EXPECT_EQ(QString::fromUtf8(run->outcome.files.value("TokuteiCacheORCA.txt")).count(QStringLiteral("\r\n")),
                  kHeldFrom - 1);
    }
    EXPECT_EQ(four.heldClosed, 3) << "a transfer under way was not aborted";
    EXPECT_EQ(four.outcome.files, one.outcome.files);
    EXPECT_EQ(four.outcome.log.join('\n').toStdString(), one.outcome.log.join('\n').toStdString());
}

// Cancel while the answer of the patient shown is awaited: the transfer is aborted at once
// rather than answered, and the patient's next request is never sent.
TEST_F(ExportWindowConnections, CancelWhileTheShownPatientIsOnTheWire_AbortsIt)
{
    // With one connection the held request is the shown patient's, awaited by the window.
    const WindowCancel one = cancelFromWindow(sim(), 1, 1, ClickAt::Wire);
    EXPECT_TRUE(one.clicked);
    EXPECT_EQ(one.messages, QStringList{"特定健診CSV出力を中止しました。"});
    EXPECT_EQ(one.sentAfterCancel, 0);
    EXPECT_EQ(one.heldClosed, 1) << "the transfer on the wire was not aborted";
    ASSERT_GE(one.outcome.log.size(), 2);
    EXPECT_EQ(one.outcome.log.at(one.outcome.log.size() - 2), "Hint: 通信を中止しました。");
    EXPECT_EQ(one.outcome.log.last(), "特定健診CSV出力を中止しました。");
    EXPECT_EQ(QString::fromUtf8(one.outcome.files.value("TokuteiCacheORCA.txt")).count(QStringLiteral("\r\n")),
              kHeldFrom - 1);
}
