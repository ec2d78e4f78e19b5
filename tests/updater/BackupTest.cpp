// SPDX-License-Identifier: MIT
// The backup before a direct replacement, and the version text it names copies by.
#include "UpdaterTestSupport.h"

#include "core/Settings.h"
#include "updater/UpdaterFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The hour, minute and second are all single digits, so the stamp shows its zero padding: 9:05:07
// on 15 December 2026 becomes "2026-12-15090507", dashes in the date and no separators in the
// time.
const QDateTime kNow(QDate(2026, 12, 15), QTime(9, 5, 7));

} // namespace

// Each test gets a new fixture object and so its own home; the settings, program files and backup
// folders of one test do not reach the next.
class Backup : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(Backup, CopiesTheFourSourcesUnderStampedNames)
{
    QTemporaryDir data;
    // File names are appended directly to this text, so it has to end with a slash.
    const QString dataFolder = data.path() + QLatin1Char('/');
    // Opening with WriteOnly truncates, so a second call for the same name replaces the content.
    // The file is closed when the lambda returns, which puts the bytes on disk before a backup
    // reads them. A failed ASSERT_TRUE in here leaves only the lambda, not the test.
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dataFolder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(QStringLiteral("KT.FDB"), "database");
    put(QStringLiteral("user.ini"), "[PARAM]\r\n");
    // These bytes differ from the program files placed in the home folder below, so the checks can
    // tell the two places apart: the copy's content comes from the data folder, the version in its
    // name from the home folder.
    put(QStringLiteral("Calvet.exe"), "calvet");
    put(QStringLiteral("Quorvel.exe"), "quorvel");
    // The version texts come from the programs beside the updater, exactly as stored.
    home.writeFile(QStringLiteral("Calvet.exe"), programFile(QStringLiteral("2.1.0.3 ")));
    home.writeFile(QStringLiteral("Quorvel.exe"), programFile(QStringLiteral("1.0.0.4")));
    // The backup takes no path argument. It learns of the database through this setting and finds
    // the ini file and both programs in the same folder.
    ASSERT_TRUE(
        WriteIniValue(QStringLiteral("Data"), QStringLiteral("DataBaseName"), dataFolder + QStringLiteral("KT.FDB"))
            .ok());

    EXPECT_EQ(BackupDataFiles(QStringLiteral("マスター更新前"), kNow), 1);
    EXPECT_EQ(home.readFile(QStringLiteral("BKData/KT2026-12-15090507.FDB")), "database");
    EXPECT_EQ(home.readFile(QStringLiteral("BKData/KT2026-12-15090507.ini")), "[PARAM]\r\n");
    EXPECT_EQ(home.readFile(QStringLiteral("BKData/PGM/Calvet_2.1.0.3 ")), "calvet");
    EXPECT_EQ(home.readFile(QStringLiteral("BKData/PGM/Quorvel_1.0.0.4")), "quorvel");
    // Whole lists are compared, so the order of the copies counts too: database, ini file, Calvet,
    // Quorvel.
    EXPECT_EQ(logLines(home, QStringLiteral("Log/backup.log")),
              QStringList({QStringLiteral("マスター更新前:\"KT2026-12-15090507.FDB\"名でバックアップ完了"),
                           QStringLiteral("マスター更新前:\"KT2026-12-15090507.ini\"名でバックアップ完了"),
                           QStringLiteral("マスター更新前:\"Calvet.exeバックアップ完了"),
                           QStringLiteral("マスター更新前:\"Quorvel.exeバックアップ完了")}));

    // A second backup in the same second overwrites the copies.
    put(QStringLiteral("KT.FDB"), "database, later");
    // The same kNow gives the same names, so the targets already exist. QFile::copy refuses an
    // existing target, so a bare call to it would leave "database" in place here.
    BackupDataFiles(QStringLiteral("マスター更新前"), kNow);
    EXPECT_EQ(home.readFile(QStringLiteral("BKData/KT2026-12-15090507.FDB")), "database, later");
}

// "BKData/" and "Log/" beside the updater are the user's own: planted as links (to a folder
// another account reads), nothing is copied or logged through them, and a new one is 0700.
TEST_F(Backup, LinkedBackupOrLogFolder_TakesNothing_NewFoldersAreTheUsersOnly)
{
    QTemporaryDir data;
    const QString dataFolder = data.path() + QLatin1Char('/');
    {
        QFile file(dataFolder + QStringLiteral("KT.FDB"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("database");
    }
    ASSERT_TRUE(
        WriteIniValue(QStringLiteral("Data"), QStringLiteral("DataBaseName"), dataFolder + QStringLiteral("KT.FDB"))
            .ok());
    for (const char* linked : {"BKData", "Log"}) {
        SCOPED_TRACE(linked);
        // The second round finds what the first one left: a real "Log" folder and a "BKData" link
        // whose target went away with `elsewhere`. removeRecursively clears the real folder,
        // QFile::remove takes off the link. Both names must be free, because QFile::link fails on
        // an existing one.
        QDir(home.file(QStringLiteral("BKData"))).removeRecursively();
        QDir(home.file(QStringLiteral("Log"))).removeRecursively();
        QFile::remove(home.file(QStringLiteral("BKData")));
        QFile::remove(home.file(QStringLiteral("Log")));
        QTemporaryDir elsewhere;
        ASSERT_TRUE(QFile::link(elsewhere.path(), home.file(QString::fromLatin1(linked))));

        // The result is 1 here too, although one of the folders is refused; it does not tell
        // whether anything was copied.
        EXPECT_EQ(BackupDataFiles(QStringLiteral("マスター更新前"), kNow), 1);
        // Folders and hidden files are listed as well, so a "PGM" folder or a dot file created
        // through the link would also fail the test.
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
        const QString other = QString::fromLatin1(QByteArray(linked) == "Log" ? "BKData" : "Log");
        // Qt reports the owner's rights twice, as Owner and as User (the current user), so 0700
        // needs both sets. The comparison is exact: a single group or other bit fails it.
        EXPECT_EQ(QFile::permissions(home.file(other)),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                      | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }
}

TEST_F(Backup, NoDatabase_CreatesTheFoldersAndCopiesNothing)
{
    EXPECT_EQ(BackupDataFiles(QStringLiteral("マスター更新前"), kNow), 1);
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("BKData/PGM"))).isDir());
    // Only files are listed, so the "PGM" folder inside does not count.
    EXPECT_TRUE(QDir(home.file(QStringLiteral("BKData"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(home.file(QStringLiteral("BKData/PGM"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Log/backup.log"))));
}

TEST_F(Backup, ConfiguredFolder_TakesTheCopies_AndAPathWithoutKtFdbIsCopiedUnderEveryName)
{
    QTemporaryDir target;
    const QString bk = target.path() + QStringLiteral("/");
    home.writeFile(QStringLiteral("Main.FDB"), "database");
    ASSERT_TRUE(
        WriteIniValue(QStringLiteral("Data"), QStringLiteral("DataBaseName"), home.file(QStringLiteral("Main.FDB")))
            .ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAM"), QStringLiteral("BACKUP"), bk).ok());
    // The database path holds no "KT.FDB" to exchange for another name, so all four copies are
    // made from Main.FDB itself.
    BackupDataFiles(QStringLiteral("マスター更新前"), kNow);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("BKData"))));
    const QDir pgm(bk + QStringLiteral("PGM"));
    EXPECT_EQ(QDir(bk).entryList(QDir::Files),
              QStringList({QStringLiteral("KT2026-12-15090507.FDB"), QStringLiteral("KT2026-12-15090507.ini")}));
    // No version block beside the updater: the copies are named without a version.
    EXPECT_EQ(pgm.entryList(QDir::Files), QStringList({QStringLiteral("Calvet_"), QStringLiteral("Quorvel_")}));
    QFile copy(bk + QStringLiteral("PGM/Quorvel_"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "database");

    // A configured folder that does not exist is not created; nothing is copied.
    const QString missing = target.path() + QStringLiteral("/missing/");
    // The default "BKData/" is created on demand, a configured folder is not.
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAM"), QStringLiteral("BACKUP"), missing).ok());
    BackupDataFiles(QStringLiteral("マスター更新前"), kNow);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The version text of a program names one file in "PGM": a text with separators or ".." in it
// cannot place the copy anywhere else.
TEST_F(Backup, VersionTextStaysInOneFileName)
{
    // Here the home folder is both the data folder and the updater's own, so one Quorvel.exe
    // supplies the content and the version. There is no Calvet.exe, and the list below shows that
    // an absent source is skipped.
    home.writeFile(QStringLiteral("KT.FDB"), "database");
    home.writeFile(QStringLiteral("Quorvel.exe"), programFile(QStringLiteral("../../x\\y")));
    ASSERT_TRUE(
        WriteIniValue(QStringLiteral("Data"), QStringLiteral("DataBaseName"), home.file(QStringLiteral("KT.FDB")))
            .ok());
    BackupDataFiles(QStringLiteral("マスター更新前"), kNow);
    // Each slash and backslash becomes an underscore and the dots stay: "../../x\y" turns into
    // ".._.._x_y".
    EXPECT_EQ(QDir(home.file(QStringLiteral("BKData/PGM"))).entryList(QDir::Files),
              QStringList({QStringLiteral("Quorvel_.._.._x_y")}));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("BKData/x"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("x"))));
}

TEST(FileVersionText, KeptExactlyAsStored_EmptyWithoutAVersionBlock)
{
    QTemporaryDir dir;
    const QString withBlock = dir.path() + QStringLiteral("/a.exe");
    const QString without = dir.path() + QStringLiteral("/b.exe");
    // Both pairs must have the same type for the braced list to compile, hence the explicit
    // QByteArray.
    for (const auto& [path, bytes] : {std::pair{withBlock, programFile(QStringLiteral(" 1.0.0.9 "))},
                                      std::pair{without, QByteArray("MZ no resource")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(GetFileVersionString(withBlock), QStringLiteral(" 1.0.0.9 "));
    EXPECT_EQ(GetFileVersionString(without), QString());
    // A file that does not exist gives the same empty text as one without a version block, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(GetFileVersionString(dir.path() + QStringLiteral("/missing.exe")), QString());
}

TEST(DiskFreeBytes, AnExistingFolderHasAFigure_AMissingOneNone)
{
    QTemporaryDir dir;
    EXPECT_GT(DiskFreeBytes(dir.path()), 0);
    // No figure is -1 and not 0, which would read as a full disk. The nearest existing parent
    // folder is not measured instead.
    EXPECT_EQ(DiskFreeBytes(dir.path() + QStringLiteral("/missing/folder")), -1);
}
