// SPDX-License-Identifier: MIT
// Whole update runs against the simulated update site: every outcome, and the safe forms of
// downloading, replacing and installing.
#include "UpdaterTestSupport.h"

#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Starts = QList<QPair<QString, QString>>;

// The tests expect this text in the warning box both when the downloaded file is not accepted and
// when the elevated start is refused, so the box alone does not tell the two apart.
const QString kNoInstaller = QStringLiteral("マスター更新用インストーラがありません");

} // namespace

class UpdateRunOutcome : public UpdaterSiteTest {
protected:
    void SetUp() override
    {
        // Goes first because the lines below already use home and site, which come from the base
        // class.
        UpdaterSiteTest::SetUp();
        home.writeFile(QStringLiteral("Tolvane.exe"), programFile(QStringLiteral("1.0.0.8"), "installed"));
        // About 300 kB, large enough for a transfer to be cut at 100000 bytes or closed halfway in
        // the download tests.
        newProgram = programFile(QStringLiteral("1.0.0.9"), kMakerSigned, 300000);
        // The MST.FDB line matters to the master-only test, which also writes that file and an
        // older DBVERSION. Tests that want no update at all replace the list with one that leaves
        // the line out.
        site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\nMST.FDB,2\r\n");
        site.putFile(QStringLiteral("data/Setup.exe"), newProgram);
    }

    // The programs started through the shell: program and verb.
    QList<QPair<QString, QString>> started() const
    {
        QList<QPair<QString, QString>> list;
        // A recorded call holds the program at index 0 and the verb at index 2, so an entry needs
        // at least three elements.
        for (const QStringList& call : ui.executed)
            list.append({call.at(0), call.at(2)});
        return list;
    }
    // A plain start has no verb, while the installer's carries "runas". In Qt a null QString
    // equals an empty one, so either form of the missing verb matches.
    QPair<QString, QString> mainProgramStart() const { return {home.file(QStringLiteral("Tolvane.exe")), QString()}; }

    // Bytes the site serves as Setup.exe, kept so that a test can compare them with the file that
    // was installed or started.
    QByteArray newProgram;
};

TEST_F(UpdateRunOutcome, NoNewerVersion_MarksTheHandBackBesideTolvaneAndStartsIt)
{
    // 100008 against 100008 is not newer, and without an MST.FDB line nothing else can call for an
    // update.
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    // Holds a second Tolvane.exe outside home, so that the test can tell "beside the program that
    // called" from "in the updater's own folder". The folder is deleted when this object goes out
    // of scope.
    QTemporaryDir mainFolder;
    const QString mainExe = mainFolder.path() + QStringLiteral("/Tolvane.exe");
    QFile::copy(home.file(QStringLiteral("Tolvane.exe")), mainExe);
    create({mainExe});
    run.Button2Click();

    // NOUPD goes to the ini file in home, while CALL/STATUS below is read from the folder of the
    // calling program. The value 1 means checked and nothing new; an unreachable site gives 9.
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("1"));
    EXPECT_EQ(view.statuses.last(), QStringLiteral("新しい更新はありません"));
    EXPECT_EQ(iniValue(mainFolder.path() + QLatin1Char('/'), QStringLiteral("CALL"), QStringLiteral("STATUS")),
              QStringLiteral("1"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(started(), (Starts{{mainExe, QString()}}));
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(view.asked.isEmpty());
    // Empty again after a list download that completed; one that breaks leaves it at 1, as
    // BrokenTransfer shows.
    EXPECT_EQ(ini(QStringLiteral("UPD"), QStringLiteral("Download")), QString());
    const QStringList log = logLines(home);
    EXPECT_TRUE(log.contains(QStringLiteral("UListダウンロード")));
    EXPECT_TRUE(log.contains(QStringLiteral("新しい更新なし")));
    EXPECT_EQ(log.last(), QStringLiteral("本体exe起動: ") + mainExe);
}

TEST_F(UpdateRunOutcome, SiteUnreachable_ManualModeAndTolvaneStarted)
{
    // A 503 for the list counts as no connection and switches to manual mode (NOUPD 9, MODE 1).
    // The 404 in the next test counts as a site that answered without a list, and leaves NOUPD
    // unset.
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 503")));
    create();
    run.Button2Click();
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("9"));
    EXPECT_EQ(ini(QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("1"));
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("インターネットに接続されていません")));
    EXPECT_EQ(started(), Starts{mainProgramStart()});
    EXPECT_EQ(view.closed, 1);
}

TEST_F(UpdateRunOutcome, ListNotFound_HandsBackWithoutAnUpdate)
{
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 404")));
    create();
    run.Button2Click();
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QString());
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("更新用ファイルが見つかりません")));
    // The folder name is appended directly, so home.path() has to end with a slash.
    EXPECT_TRUE(logLines(home).contains(home.path() + QStringLiteral("DownLoad/更新用ファイルなし")));
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
    EXPECT_EQ(started(), Starts{mainProgramStart()});
    EXPECT_EQ(view.closed, 1);
}

TEST_F(UpdateRunOutcome, UserDeclines_NothingDownloadedAndTolvaneStarted)
{
    // Answers the update dialog with 0, which declines; the tests that go on to update answer 1.
    view.choices = {0};
    create();
    run.Button2Click();
    EXPECT_EQ(view.asked, (QList<QPair<int, int>>{{1, 0}}));
    // Rules out fetching the installer. A request for it with another method would not fail this
    // check.
    EXPECT_FALSE(requested(siteRequests(), QStringLiteral("GET"), QStringLiteral("Setup.exe")));
    EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), programFile(QStringLiteral("1.0.0.8"), "installed"));
    EXPECT_EQ(started(), Starts{mainProgramStart()});
    EXPECT_EQ(view.closed, 1);
}

TEST_F(UpdateRunOutcome, MasterOnly_NoDialogNoDownloadAndTolvaneStarted)
{
    // Tolvane.exe is level with the installed version, while MST.FDB is listed as 2 against the
    // DBVERSION 1 set below. The master data alone is therefore newer, which gives UpdateChoice 2
    // without a question.
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\nMST.FDB,2\r\n");
    home.writeFile(QStringLiteral("MST.FDB"), "database");
    setIni(QStringLiteral("PARAM"), QStringLiteral("DBVERSION"), QStringLiteral("1"));
    create();
    run.Button2Click();
    EXPECT_TRUE(view.asked.isEmpty());
    EXPECT_EQ(run.UpdateChoice, 2);
    EXPECT_EQ(view.statuses.last(), QStringLiteral("更新終了"));
    EXPECT_FALSE(requested(siteRequests(), QStringLiteral("GET"), QStringLiteral("Setup.exe")));
    EXPECT_EQ(started(), Starts{mainProgramStart()});
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
}

TEST_F(UpdateRunOutcome, DirectReplacement_BacksUpAndRenamesTheVerifiedFileOverTolvane)
{
    // NOSETUP 1 makes the run put the downloaded file in Tolvane.exe's place itself; without it
    // the download is started as an installer.
    setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), QStringLiteral("1"));
    const QString program = home.file(QStringLiteral("Tolvane.exe"));
    // A mode that a newly created file would hardly get by default, so finding 0750 afterwards
    // shows that the old file's mode was carried over to the new one.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0750), 0);
    // A second name of the old file: an in-place write would change it, a rename does not.
    const QString oldLink = home.file(QStringLiteral("old-link"));
    ASSERT_EQ(::link(QFile::encodeName(program).constData(), QFile::encodeName(oldLink).constData()), 0);
    const QByteArray oldBytes = readAll(program);
    view.choices = {1};
    create();
    run.Button2Click();

    EXPECT_EQ(run.UpdateChoice, 3);
    EXPECT_EQ(readAll(program), newProgram);
    EXPECT_EQ(readAll(oldLink), oldBytes);
    // The struct keyword is required, because the function stat hides the type of the same name.
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission bits together with setuid,
    // setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("BKData/PGM"))).isDir()); // the backup ran
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("      マスター更新中     ")));
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("マスター更新終了")));
    EXPECT_EQ(view.statuses.last(), QStringLiteral("更新終了"));
    EXPECT_TRUE(view.closeButton);
    // The progress ran up to the whole length.
    EXPECT_EQ(view.progressMaximum, newProgram.size());
    EXPECT_EQ(view.progressPositions.last(), newProgram.size());
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("残り 0 バイト")));
    EXPECT_FALSE(view.progressVisible);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe.part"))));
    EXPECT_TRUE(logLines(home).contains(run.URLSetup + QStringLiteral("ダウンロード終了")));
    EXPECT_EQ(started(), Starts{mainProgramStart()});
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
}

TEST_F(UpdateRunOutcome, DirectReplacement_RefusedFileIsNotCopied)
{
    setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), QStringLiteral("1"));
    const QByteArray oldBytes = readAll(home.file(QStringLiteral("Tolvane.exe")));
    const struct {
        const char* name;
        // An empty value stands for no file at all: the loop then turns on the html404 fault
        // instead of putting a file on the site.
        QByteArray served;
        bool defaultVerifier;
    } cases[] = {
        {"unsigned file", programFile(QStringLiteral("1.0.0.9"), "unsigned"), false},
        {"saved 404 page", QByteArray(), false},
        {"installation without a signer", newProgram, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing an empty string clears the fault of the case before, so the third case is served
        // a real file again.
        ASSERT_TRUE(site.setFaults(c.served.isEmpty() ? QStringLiteral("html404 Setup.exe") : QString()));
        if (!c.served.isEmpty())
            site.putFile(QStringLiteral("data/Setup.exe"), c.served);
        // Here the file is the one the other tests accept. It is refused because the
        // installation's ini file names no SIGNER for the policy to work with.
        if (c.defaultVerifier)
            run.setVerifier([](QByteArrayView file) {
                return VerifyInstallerSignature(file, installationSignerPolicy(installFolder()));
            });
        view.choices = {1};
        // Cleared so that the last status checked below comes from this case.
        view.statuses.clear();
        create();
        run.Button2Click();
        EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), oldBytes);
        // The run stops after the master update step. A replacement that succeeds goes on to
        // "更新終了".
        EXPECT_EQ(view.statuses.last(), QStringLiteral("マスター更新終了"));
        // The refusal is the last log entry but one, since one more line follows it.
        EXPECT_TRUE(logLines(home).last(2).first().startsWith(QStringLiteral("署名検証失敗: ")))
            << logLines(home).join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(UpdateRunOutcome, Installer_VerifiedBytesStartedElevated_AndTolvaneLeftToIt)
{
    view.choices = {1};
    create();
    run.Button2Click();
    // A single entry also shows that the run did not start Tolvane.exe next to the installer.
    ASSERT_EQ(ui.executed.size(), 1);
    const QString installer = ui.executed.at(0).at(0);
    EXPECT_EQ(ui.executed.at(0).at(2), QStringLiteral("runas"));
    // Started from a private copy of exactly the verified bytes, not from the download folder.
    EXPECT_FALSE(installer.startsWith(home.path()));
    EXPECT_EQ(readAll(installer), newProgram);
    // Checks the folder around the copy: group and others may neither read nor write it. Execute
    // bits are not part of the mask.
    EXPECT_EQ(QFileInfo(QFileInfo(installer).absolutePath()).permissions()
                  & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    // The copy outlives the run because the installer is started from it, so the test removes it,
    // after the reads above.
    QDir(QFileInfo(installer).absolutePath()).removeRecursively();
    EXPECT_TRUE(run.SetupStarted);
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QString());
    EXPECT_TRUE(logLines(home).contains(QStringLiteral("Setup.exeないためダウンロード")));
}

TEST_F(UpdateRunOutcome, Installer_LocalSetupReusedOnlyAbove78MillionBytesAndCurrent)
{
    // Reuse needs more than 78000000 bytes and the listed version. The second case fails on size
    // by a single byte, the third on version, 100008 against 100009.
    const struct {
        qint64 size;
        const char* version;
        bool download;
    } cases[] = {
        {80000000, "1.0.0.9", false},
        {78000000, "1.0.0.9", true},
        {80000000, "1.0.0.8", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.version);
        const QByteArray local = programFile(QString::fromUtf8(c.version), kMakerSigned);
        home.writeFile(QStringLiteral("Setup.exe"), local);
        // Resizing appends zeros, so the version at the head of the file stays readable while the
        // size reaches the limit under test.
        QFile(home.file(QStringLiteral("Setup.exe"))).resize(c.size); // sparse: no 80 MB written
        // The request list grows over the cases; mid(before) below keeps the requests of this run.
        const int before = int(siteRequests().size());
        ui.executed.clear();
        view.choices = {1};
        create();
        run.Button2Click();
        const QStringList requests = siteRequests().mid(before);
        EXPECT_EQ(requested(requests, QStringLiteral("GET"), QStringLiteral("Setup.exe")), c.download);
        ASSERT_EQ(ui.executed.size(), 1);
        EXPECT_EQ(ui.executed.at(0).at(2), QStringLiteral("runas"));
        const QString installer = ui.executed.at(0).at(0);
        // The size tells which file was copied: about 300 kB for the download, 80000000 bytes for
        // the local one.
        EXPECT_EQ(QFileInfo(installer).size(), c.download ? newProgram.size() : c.size);
        QDir(QFileInfo(installer).absolutePath()).removeRecursively();
        const QStringList log = logLines(home);
        // The reuse case comes first in the table, so the count of 2 in the other branch stems
        // from one run, which logs the line twice.
        if (c.download)
            EXPECT_TRUE(
                log.contains(QStringLiteral("Setup.exeが最新でないためダウンロード実施\rサイズ=%1 ローカルのSetup.exe"
                                            "バージョン=%2 最新のSetup.exeバージョン=1.0.0.9")
                                 .arg(c.size)
                                 .arg(QString::fromUtf8(c.version))));
        else
            EXPECT_EQ(log.count(QStringLiteral("最新版Setup.exe有り")), 2);
    }
}

TEST_F(UpdateRunOutcome, Installer_NotFoundPageOrRefusedStart_WarnsAndDoesNotStartIt)
{
    ASSERT_TRUE(site.setFaults(QStringLiteral("html404 Setup.exe")));
    view.choices = {1};
    create();
    run.Button2Click();
    // The page is stored like any download. It is turned away afterwards, when the file is
    // checked, and so remains in the folder.
    EXPECT_TRUE(readAll(home.file(QStringLiteral("DownLoad/Setup.exe"))).startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(ui.executed.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Warning);
    EXPECT_EQ(ui.messages.at(0).text, kNoInstaller);
    EXPECT_EQ(view.closed, 1); // ends as after a started installer

    // A signed installer whose elevated start is refused (pkexec missing or cancelled).
    ASSERT_TRUE(site.setFaults(QString()));
    ui.messages.clear();
    // The simulated shell still records the call but reports failure, hence one entry in
    // ui.executed together with the warning.
    ui.shellResult = false;
    view.choices = {1};
    create();
    run.Button2Click();
    ASSERT_EQ(ui.executed.size(), 1);
    QDir(QFileInfo(ui.executed.at(0).at(0)).absolutePath()).removeRecursively();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).text, kNoInstaller);
}

TEST_F(UpdateRunOutcome, MainProgramThatCannotStart_IsLoggedAndShown)
{
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    // With no update to make, the one start that can fail here is that of Tolvane.exe, and the box
    // has to name its path.
    ui.shellResult = false;
    create();
    run.Button2Click();
    EXPECT_EQ(logLines(home).last(), QStringLiteral("本体exe起動失敗: ") + home.file(QStringLiteral("Tolvane.exe")));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Warning);
    EXPECT_TRUE(ui.messages.at(0).text.contains(home.file(QStringLiteral("Tolvane.exe"))));
}

using DownloadSafety = UpdateRunOutcome;

TEST_F(DownloadSafety, BrokenTransfer_LeavesNoFileUnderTheTargetName)
{
    setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), QStringLiteral("1"));
    const QByteArray oldBytes = readAll(home.file(QStringLiteral("Tolvane.exe")));
    // One transfer stops after 100000 of about 300000 bytes, the other has its connection reset.
    // Both must leave neither the target name nor the .part file behind.
    for (const char* fault : {"cut Setup.exe 100000", "reset Setup.exe"}) {
        SCOPED_TRACE(fault);
        // An earlier complete download under the name is gone too: the name never holds a
        // file that this run did not finish.
        home.writeFile(QStringLiteral("DownLoad/Setup.exe"), newProgram);
        ASSERT_TRUE(site.setFaults(QString::fromUtf8(fault)));
        view.choices = {1};
        create();
        EXPECT_TRUE(runEndsInError());
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe"))));
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe.part"))));
        EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), oldBytes);
        EXPECT_FALSE(run.running());
    }
    // A list download that breaks keeps [UPD] Download, so closing the window starts Tolvane.
    ASSERT_TRUE(site.setFaults(QStringLiteral("cut update/UList 5")));
    // Emptied so that the two checks below separate the moments: the error itself starts nothing,
    // and Tolvane.exe comes up when FormClose() runs.
    ui.executed.clear();
    create();
    EXPECT_TRUE(runEndsInError());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/UList"))));
    EXPECT_EQ(ini(QStringLiteral("UPD"), QStringLiteral("Download")), QStringLiteral("1"));
    EXPECT_TRUE(ui.executed.isEmpty());
    run.FormClose();
    EXPECT_EQ(started(), Starts{mainProgramStart()});
}

TEST_F(DownloadSafety, ClosingDuringADownload_AbortsAndRemovesThePartialFile)
{
    // 300 kB in 16 kB pieces 100 ms apart: seconds, unless the close aborts it.
    ASSERT_TRUE(site.setFaults(QStringLiteral("slow Setup.exe 100")));
    setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), QStringLiteral("1"));
    view.choices = {1};
    // The run calls this hook while it works. Waiting for the master update status and a position
    // above 0 puts the abort in the middle of the Setup.exe transfer, not in the list download
    // before it. The status must match with its padding blanks.
    view.onProcessEvents = [this] {
        if (view.statuses.contains(QStringLiteral("      マスター更新中     ")) && !view.progressPositions.isEmpty()
            && view.progressPositions.last() > 0)
            run.requestAbort();
    };
    create();
    run.Button2Click();
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe.part"))));
    EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), programFile(QStringLiteral("1.0.0.8"), "installed"));
    // Shows that the abort came before the end; a finished transfer would have reached the full
    // size.
    EXPECT_LT(view.progressPositions.last(), newProgram.size());
    EXPECT_EQ(logLines(home).last(), QStringLiteral("ウィンドウが閉じられたため更新を中断"));
    EXPECT_TRUE(ui.executed.isEmpty());
    EXPECT_EQ(view.closed, 0); // the window closes itself; the run touches it no more
}

// Closed while the probe waits to try again: no further probe, no manual mode, no error box.
TEST_F(DownloadSafety, ClosingDuringTheRetries_EndsTheCheckQuietly)
{
    ASSERT_TRUE(site.setFaults(QStringLiteral("status UList 503 3")));
    // Aborts at the first chance, so the one request counted below is the first probe.
    view.onProcessEvents = [this] { run.requestAbort(); };
    create();
    run.Button2Click();
    EXPECT_FALSE(run.running());
    EXPECT_EQ(siteRequests().size(), 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QString());
    // Manual mode would have written 1 here, as it does when the site stays unreachable.
    EXPECT_EQ(ini(QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("<none>"));
    EXPECT_EQ(logLines(home).last(), QStringLiteral("ウィンドウが閉じられたため更新を中断"));
    // Whatever busy state the check entered must also be left on the abort path.
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(UpdateRunOutcome, RealSignatures_OnlyTheMakersFilesReplaceTolvaneOrStartElevated)
{
    // The installation's own check, as Quorvel.exe runs it: the maker's thumbprint and the test
    // root in user.ini (a build without compiled thumbprints reads them there).
    const QString fixtures = QStringLiteral(TOLVANE_SOURCE_DIR "/tests/signature/fixtures/");
    ASSERT_TRUE(QFile::copy(fixtures + "root.pem", home.file(QStringLiteral("root.pem"))));
    QString thumbprint;
    for (const QByteArray& line : readAll(fixtures + "thumbprints.txt").split('\n')) {
        // The prefix is 11 characters long, so mid(11) yields the bare thumbprint.
        if (line.startsWith("maker sha1 "))
            thumbprint = QString::fromLatin1(line.mid(11));
    }
    // With an empty SIGNER the refusals below would come about for the wrong reason, so the test
    // stops here.
    ASSERT_FALSE(thumbprint.isEmpty());
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SIGNER"), thumbprint);
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SIGNCA"), QStringLiteral("root.pem"));
    const QByteArray oldBytes = readAll(home.file(QStringLiteral("Tolvane.exe")));

    const struct {
        const char* file;
        // Whether the file must be accepted, not just who signed it: maker-older.exe carries the
        // maker's signature and is still false.
        bool makers;
    } cases[] = {
        {"maker.exe", true},
        {"maker-pe32.exe", true},
        {"other-publisher.exe", false},
        {"maker-subject-other-key.exe", false},
        {"maker-tls-certificate.exe", false},
        {"tampered.exe", false},
        {"damaged-signature.exe", false},
        {"unsigned.exe", false},
        {"truncated.exe", false},
        {"not-a-pe.html", false},
        // Signed by the maker, but an older release than the list names.
        {"maker-older.exe", false},
        // Signed by the maker with unsigned bytes in the certificate table.
        {"inner-payload.exe", false},
        {"second-entry.exe", false},
    };
    // Each of the 13 files goes through both ways of updating, as both depend on the same check.
    // An empty NOSETUP selects the installer.
    for (const bool replace : {true, false}) {
        setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), replace ? QStringLiteral("1") : QString());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (replace ? " replacing" : " installing"));
            const QByteArray served = readAll(fixtures + QLatin1String(c.file));
            // An unreadable fixture would otherwise pass as a refused file.
            ASSERT_FALSE(served.isEmpty());
            site.putFile(QStringLiteral("data/Setup.exe"), served);
            // Removes the download of the case before, so that it cannot stand in for this one.
            QFile::remove(home.file(QStringLiteral("DownLoad/Setup.exe")));
            // An accepted file has replaced Tolvane.exe in an earlier pass; the old bytes are put
            // back so that the version is again older than the list.
            home.writeFile(QStringLiteral("Tolvane.exe"), oldBytes);
            ui.messages.clear();
            ui.executed.clear();
            view.statuses.clear();
            view.choices = {1};
            create();
            run.setVerifier([](QByteArrayView file) {
                return VerifyInstallerSignature(file, installationSignerPolicy(installFolder()));
            });
            run.Button2Click();

            if (replace) {
                EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), c.makers ? served : oldBytes);
                EXPECT_EQ(view.statuses.last(),
                          c.makers ? QStringLiteral("更新終了") : QStringLiteral("マスター更新終了"));
            } else {
                // The installer runs elevated only when it is the maker's; otherwise the warning.
                const bool started = !ui.executed.isEmpty() && ui.executed.at(0).at(2) == QLatin1String("runas");
                EXPECT_EQ(started, c.makers);
                if (started) {
                    EXPECT_EQ(readAll(ui.executed.at(0).at(0)), served);
                    QDir(QFileInfo(ui.executed.at(0).at(0)).absolutePath()).removeRecursively();
                } else {
                    ASSERT_EQ(ui.messages.size(), 1);
                    EXPECT_EQ(ui.messages.at(0).text, kNoInstaller);
                }
                // On this path the run leaves Tolvane.exe alone, even for an accepted file;
                // changing it is up to the installer.
                EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), oldBytes);
            }
            if (!c.makers) {
                // QStringList::contains() compares whole entries, so the lines are joined to find
                // a message by its beginning.
                EXPECT_TRUE(logLines(home).join(QLatin1Char('\n')).contains(QStringLiteral("署名検証失敗: ")));
            }
        }
    }
}
