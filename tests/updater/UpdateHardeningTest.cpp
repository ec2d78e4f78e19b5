// SPDX-License-Identifier: MIT
// What an attacker on the network path, on the update site or with write access to the
// download folder can try against an update run: links planted in the download folder, a
// foreign download folder, an older signed release, redirects, oversized answers and list
// names that leave the installation folder.
#include "UpdaterTestSupport.h"

#include "TestCertificates.h"

#include "core/HandBack.h"
#include "updater/DownloadFiles.h"
#include "updater/UpdaterFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class UpdateHardening : public UpdaterSiteTest {
protected:
    void SetUp() override
    {
        UpdaterSiteTest::SetUp();
        installed = programFile(QStringLiteral("1.0.0.8"), "installed");
        home.writeFile(QStringLiteral("Tolvane.exe"), installed);
        newProgram = programFile(QStringLiteral("1.0.0.9"), kMakerSigned, 300000);
        site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
        site.putFile(QStringLiteral("data/Setup.exe"), newProgram);
    }

    // Runs the update with the installer chosen; the installer started, if any, is read and
    // its private folder removed.
    QByteArray runWithInstaller()
    {
        ui.executed.clear();
        ui.messages.clear();
        view.choices = {1};
        create();
        run.Button2Click();
        if (ui.executed.isEmpty() || ui.executed.at(0).at(2) != QLatin1String("runas"))
            return QByteArray();
        const QString installer = ui.executed.at(0).at(0);
        const QByteArray bytes = readAll(installer);
        QDir(QFileInfo(installer).absolutePath()).removeRecursively();
        return bytes;
    }

    QString logText() { return logLines(home).join(QLatin1Char('\n')); }

    QByteArray installed;
    QByteArray newProgram;
};

// Links planted under every name a run writes in the download folder, pointing at the program
// beside it and at a file outside the installation: every target keeps its bytes, the run
// still downloads, verifies and starts the new installer, and the names end as files.
TEST_F(UpdateHardening, PlantedLinksAreReplacedNeverWrittenThrough)
{
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + QStringLiteral("/precious.txt");
    const QByteArray outsideBytes = "a file of the user outside the installation";
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("DownLoad"))));
    const QStringList names{QStringLiteral("UList.part"), QStringLiteral("UList"), QStringLiteral("Setup.exe.part"),
                            QStringLiteral("Setup.exe")};
    for (const QString& target : {QStringLiteral("../Tolvane.exe"), outsideFile}) {
        SCOPED_TRACE(target.toStdString());
        {
            QFile file(outsideFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(outsideBytes);
        }
        for (const QString& name : names) {
            const QString link = home.file(QStringLiteral("DownLoad/") + name);
            QFile::remove(link);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        }

        EXPECT_EQ(runWithInstaller(), newProgram);
        EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), installed);
        EXPECT_EQ(readAll(outsideFile), outsideBytes);
        EXPECT_TRUE(ui.messages.isEmpty());
        EXPECT_EQ(readAll(home.file(QStringLiteral("DownLoad/UList"))), "Tolvane.exe,1.0.0.9\r\n");
        EXPECT_EQ(readAll(home.file(QStringLiteral("DownLoad/Setup.exe"))), newProgram);
        for (const QString& name : {QStringLiteral("UList"), QStringLiteral("Setup.exe")}) {
            const QFileInfo info(home.file(QStringLiteral("DownLoad/") + name));
            EXPECT_FALSE(info.isSymLink()) << name.toStdString();
            EXPECT_EQ(modeOf(info.filePath()), 0600u) << name.toStdString();
        }
        EXPECT_EQ(modeOf(home.file(QStringLiteral("DownLoad/UList.part"))), 0u);
        EXPECT_EQ(modeOf(home.file(QStringLiteral("DownLoad/Setup.exe.part"))), 0u);
    }
}

// A download folder that someone else could fill ends the run before any request: the
// warning names the folder, the log says why, NOUPD and MODE stay, and Tolvane starts as
// after a missing list.
TEST_F(UpdateHardening, ForeignDownloadFolderEndsTheRunBeforeAnyRequest)
{
    QTemporaryDir elsewhere;
    const QString folder = home.file(QStringLiteral("DownLoad"));
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a link to another folder",
         [&] {
             ASSERT_EQ(
                 ::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(folder).constData()), 0);
         },
         "リンク"},
        {"a folder of another user",
         [&] {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
         },
         "他のユーザー"},
        {"a file", [&] { home.writeFile(QStringLiteral("DownLoad"), "x"); }, "フォルダーではない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QByteArray(c.name) == "a folder of another user" && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped: %s needs root to hand a folder to another user\n", c.name);
            continue;
        }
        QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() ? (void)QDir(folder).removeRecursively()
                                                                    : (void)QFile::remove(folder);
        c.make();
        const int before = int(siteRequests().size());
        setIni(QStringLiteral("PARAM"), QStringLiteral("NOUPD"), QString());
        setIni(QStringLiteral("UPDATE"), QStringLiteral("MODE"), QStringLiteral("0"));
        ui.executed.clear();
        ui.messages.clear();
        view.closed = 0;
        create();
        run.Button2Click();

        EXPECT_EQ(siteRequests().size(), before); // not even the probe
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.at(0).kind, Ui::MessageKind::Warning);
        EXPECT_TRUE(ui.messages.at(0).text.contains(folder)) << ui.messages.at(0).text.toStdString();
        EXPECT_TRUE(ui.messages.at(0).text.contains(QString::fromUtf8(c.reason)));
        EXPECT_TRUE(logText().contains(QStringLiteral("ダウンロードフォルダーを使用できないため更新を中止: ")));
        EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QString());
        EXPECT_EQ(ini(QStringLiteral("UPDATE"), QStringLiteral("MODE")), QStringLiteral("0"));
        EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
        ASSERT_EQ(ui.executed.size(), 1);
        EXPECT_EQ(ui.executed.at(0).at(0), home.file(QStringLiteral("Tolvane.exe")));
        EXPECT_EQ(view.closed, 1);
        EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), installed);
    }
    // The link's target was not touched either.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// The folder is made 0700 and "作成" logged only when it was made; an existing folder of the
// user is narrowed to 0700 and used.
TEST_F(UpdateHardening, DownloadFolderIsTheUsersAlone)
{
    const QString folder = home.file(QStringLiteral("DownLoad"));
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    create();
    run.Button2Click();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(logLines(home).count(run.DownloadFolder + QStringLiteral("作成")), 1);

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    create();
    run.Button2Click();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(logLines(home).count(run.DownloadFolder + QStringLiteral("作成")), 1);
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("1"));
}

// A maker-signed file is installed only when it is the release the list names for Tolvane.exe
// and not older than the installed program; otherwise it goes the way of a bad signature, for
// the installer and for the direct replacement alike.
TEST_F(UpdateHardening, OnlyTheListedReleaseIsInstalled)
{
    // Other.exe makes the list offer a program update whatever Tolvane.exe's entry says.
    home.writeFile(QStringLiteral("Other.exe"), programFile(QStringLiteral("1.0.0.1"), "other"));
    const struct {
        const char* name;
        QByteArray list;
        const char* served;
        const char* reason; // empty: installed
    } cases[] = {
        {"the listed release", "Tolvane.exe,1.0.0.9\r\n", "1.0.0.9", ""},
        {"an older signed release", "Tolvane.exe,1.0.0.9\r\n", "1.0.0.8",
         "]が更新一覧のバージョン[1.0.0.9]と異なります"},
        {"a newer signed release than listed", "Tolvane.exe,1.0.0.9\r\n", "1.0.1.0", "と異なります"},
        {"listed, but older than installed", "Other.exe,1.0.0.2\r\nTolvane.exe,1.0.0.7\r\n", "1.0.0.7",
         "インストール済みのバージョン[1.0.0.8]より古いです"},
        {"no version listed", "Other.exe,1.0.0.2\r\nTolvane.exe\r\n", "1.0.0.9", "バージョンがありません"},
    };
    for (const bool direct : {false, true}) {
        setIni(QStringLiteral("UPDATE"), QStringLiteral("NOSETUP"), direct ? QStringLiteral("1") : QString());
        for (const auto& c : cases) {
            SCOPED_TRACE(direct ? "direct replacement" : "installer");
            SCOPED_TRACE(c.name);
            home.writeFile(QStringLiteral("Tolvane.exe"), installed);
            site.putFile(QStringLiteral("update/UList"), c.list);
            const QByteArray served = programFile(QString::fromUtf8(c.served), kMakerSigned);
            site.putFile(QStringLiteral("data/Setup.exe"), served);
            const QByteArray started = runWithInstaller();
            const bool accepted = QByteArray(c.reason).isEmpty();
            if (direct) {
                EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), accepted ? served : installed);
                EXPECT_EQ(view.statuses.last(),
                          accepted ? QStringLiteral("更新終了") : QStringLiteral("マスター更新終了"));
            } else {
                EXPECT_EQ(started, accepted ? served : QByteArray());
                EXPECT_EQ(ui.messages.size(), accepted ? 0 : 1);
                EXPECT_EQ(readAll(home.file(QStringLiteral("Tolvane.exe"))), installed);
            }
            if (!accepted) {
                const QString line =
                    QStringLiteral("署名検証失敗: ") + run.DownloadFolder + QStringLiteral("Setup.exe: ");
                EXPECT_TRUE(
                    logText().contains(line + QStringLiteral("ファイルのバージョン[") + QString::fromUtf8(c.served))
                    || logText().contains(line + QStringLiteral("更新一覧に")))
                    << logText().toStdString();
                EXPECT_TRUE(logText().contains(QString::fromUtf8(c.reason))) << logText().toStdString();
            }
        }
    }
}

// The list and the installer may move: redirects are followed for the probe and for both
// downloads, up to five; a loop fails like a broken connection.
TEST_F(UpdateHardening, RedirectsAreFollowed)
{
    site.putFile(QStringLiteral("update/moved-list"), "Tolvane.exe,1.0.0.9\r\n");
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.1\r\n"); // what a non-follower would read
    site.putFile(QStringLiteral("data/moved-setup.exe"), newProgram);
    site.putFile(QStringLiteral("data/Setup.exe"), "not the installer");
    ASSERT_TRUE(site.setFaults(QStringLiteral("redirect /kirobe/update/UList /kirobe/update/moved-list\n"
                                              "redirect /kirobe/data/Setup.exe ")
                               + site.site() + QStringLiteral("/kirobe/data/moved-setup.exe\n")));
    EXPECT_EQ(runWithInstaller(), newProgram);
    const QStringList requests = siteRequests();
    EXPECT_TRUE(requested(requests, QStringLiteral("HEAD"), QStringLiteral("moved-list 200")));
    EXPECT_TRUE(requested(requests, QStringLiteral("GET"), QStringLiteral("moved-list 200")));
    EXPECT_TRUE(requested(requests, QStringLiteral("GET"), QStringLiteral("moved-setup.exe 200")));

    // A redirect loop: each probe fails, and after three the site counts as unreachable.
    ASSERT_TRUE(site.setFaults(QStringLiteral("redirect /kirobe/update/UList /kirobe/update/UList")));
    ui.executed.clear();
    create();
    EXPECT_EQ(run.CheckUpdateList(QStringLiteral("UList")).value(), ListCheck::Unreachable);
    EXPECT_EQ(logLines(home).filter(QRegularExpression(QStringLiteral("^接続試行 [123]/3 Status=999$"))).size(), 3);
}

// An https site may not send the installer's download to plain http.
TEST_F(UpdateHardening, RedirectFromHttpsToHttpIsRefused)
{
    UpdateSiteProcess secure;
    ASSERT_TRUE(secure.startHttps());
    secure.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.9\r\n");
    secure.putFile(QStringLiteral("data/moved-setup.exe"), newProgram);
    setIni(QStringLiteral("UPDATE"), QStringLiteral("SITE"), secure.site());
    setIni(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), TestCertificates::path(QStringLiteral("root-ca.pem")));

    // To https on the same site: followed.
    ASSERT_TRUE(secure.setFaults(QStringLiteral("redirect /kirobe/data/Setup.exe /kirobe/data/moved-setup.exe")));
    EXPECT_EQ(runWithInstaller(), newProgram);

    // To http (the plain site serves the same installer): refused, nothing is fetched from it.
    ASSERT_TRUE(secure.setFaults(QStringLiteral("redirect /kirobe/data/Setup.exe ") + site.site()
                                 + QStringLiteral("/kirobe/data/Setup.exe")));
    const int before = int(siteRequests().size());
    view.choices = {1};
    ui.executed.clear();
    create();
    EXPECT_TRUE(runEndsInError());
    EXPECT_EQ(siteRequests().size(), before);
    EXPECT_TRUE(ui.executed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe"))));
}

// Oversized answers stop the transfer: nothing stays under the target name or the partial
// name, the log says why, and the run ends with the error.
TEST_F(UpdateHardening, OversizedDownloadsAreStoppedAndRemoved)
{
    const QByteArray line = "Tolvane.exe,1.0.0.8\r\n";
    QByteArray atLimit = line;
    atLimit += QByteArray(UpdateRun::kListLimit - atLimit.size(), ' ');
    site.putFile(QStringLiteral("update/UList"), atLimit);
    create();
    run.Button2Click();
    EXPECT_EQ(ini(QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("1")); // exactly 64 KiB reads

    site.putFile(QStringLiteral("update/UList"), atLimit + ' ');
    create();
    EXPECT_TRUE(runEndsInError());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/UList"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/UList.part"))));
    EXPECT_TRUE(logText().contains(QStringLiteral("ダウンロード中止: 65536 バイトを超えるため受け取りません")))
        << logText().toStdString();

    // The same cut for any limit, here one byte below the installer's size.
    const Result<void> cut =
        run.DownloadFile(home.file(QStringLiteral("DownLoad/Setup.exe")), run.URLSetup, newProgram.size() - 1);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ErrorKind::Refused);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("DownLoad/Setup.exe.part"))));
    EXPECT_TRUE(run.DownloadFile(home.file(QStringLiteral("DownLoad/Setup.exe")), run.URLSetup, newProgram.size()));
    EXPECT_EQ(readAll(home.file(QStringLiteral("DownLoad/Setup.exe"))), newProgram);
}

// A list name names a file of the installation folder itself; any other is ignored, logged,
// and compared with nothing.
TEST_F(UpdateHardening, ListNamesOutsideTheFolderAreIgnored)
{
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("sub"))));
    home.writeFile(QStringLiteral("sub/Old.exe"), programFile(QStringLiteral("1.0.0.1"), "old"));
    create();
    for (const char* name : {"sub/Old.exe", "sub\\Old.exe", "../sub/Old.exe", "..", "C:Old.exe", "/etc/hostname",
                             "\\\\server\\share\\Old.exe"}) {
        SCOPED_TRACE(name);
        const ListComparison result = run.ParseUpdateList("\"" + QByteArray(name) + "\",9.9.9.9\r\n");
        EXPECT_EQ(result.found, 0);
        EXPECT_EQ(logLines(home).at(logLines(home).size() - 2),
                  QStringLiteral("UListの不正なファイル名を無視: ") + QString::fromUtf8(name));
    }
}

// A settings file that cannot be rewritten (it does not decode cleanly) keeps [CALL] STATUS
// from being written: the log says so, and the Tolvane started carries Quorvel's mark in its
// environment instead, so that it does not hand over again.
TEST_F(UpdateHardening, HandBackMarkHoldsWhenStatusCannotBeWritten)
{
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    home.writeFile(QStringLiteral("user.ini"), "[UPDATE]\r\nSITE=" + site.site().toUtf8() + "\r\n;\xff\xff\r\n");
    qunsetenv(kStartedByQuorvelVariable);
    create();
    run.Button2Click();
    EXPECT_EQ(qgetenv(kStartedByQuorvelVariable), "1");
    qunsetenv(kStartedByQuorvelVariable);
    EXPECT_EQ(ini(QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("<none>"));
    EXPECT_TRUE(logText().contains(QStringLiteral("[CALL] STATUSを書き込めませんでした: "))) << logText().toStdString();
    ASSERT_EQ(ui.executed.size(), 1);
    EXPECT_EQ(ui.executed.at(0).at(0), home.file(QStringLiteral("Tolvane.exe")));
}

// Folders of installers started by earlier runs go once they are a day old; links and
// younger folders stay.
TEST(InstallerFolders, OlderThanADayAreRemoved)
{
    QTemporaryDir temp;
    const QString root = temp.path() + QLatin1Char('/');
    const QDateTime now = QDateTime::currentDateTime();
    QTemporaryDir elsewhere;
    for (const char* name : {"quorvel-setup-old", "quorvel-setup-new", "other-old"})
        ASSERT_TRUE(QDir().mkpath(root + QString::fromUtf8(name) + QStringLiteral("/inner")));
    QFile setup(root + QStringLiteral("quorvel-setup-old/Setup.exe"));
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.close();
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(root + QStringLiteral("quorvel-setup-link")).constData()),
              0);
    const auto age = [&](const char* name, qint64 seconds) {
        const QByteArray path = QFile::encodeName(root + QString::fromUtf8(name));
        const struct timespec times[2] = {{now.toSecsSinceEpoch() - seconds, 0}, {now.toSecsSinceEpoch() - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    age("quorvel-setup-old", 24 * 3600 + 60);
    age("quorvel-setup-new", 24 * 3600 - 60);
    age("other-old", 48 * 3600);
    age("quorvel-setup-link", 48 * 3600);

    EXPECT_EQ(removeOldInstallerFolders(temp.path(), now), 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("quorvel-setup-old")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("quorvel-setup-new")).isDir());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("other-old")).isDir());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("quorvel-setup-link")).isSymLink());
    EXPECT_TRUE(QFileInfo(elsewhere.path()).isDir());
}
