// SPDX-License-Identifier: MIT
// PatientCache.csv: its exact bytes, and that a file we could not read is never replaced.
#include "druginfo/PatientCacheFile.h"
#include "druginfo/ReceptionList.h"

#include "core/Log.h"

#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

TEST(PatientCache, AddToPatientCache_WritesBomCrLfLines_FirstNameWins)
{
    TempHome home;
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral(" 00012 "), QStringLiteral("\t山田　太郎 ")));
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral("00013"),
                                                 QStringLiteral("佐藤, 花子"))); // a comma in a name stays
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral("00012"), QStringLiteral("山田　次郎")));
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral("00014"), QStringLiteral("   ")));
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral(""), QStringLiteral("名無し")));
    EXPECT_EQ(home.readFile("PatientCache.csv"),
              kBom + QStringLiteral("00012,山田　太郎\r\n00013,佐藤, 花子\r\n").toUtf8());
    EXPECT_EQ(ReceptionList::PatientCachePath(), home.file("PatientCache.csv"));
}

TEST(PatientCache, BlankIdOrName_CreatesNoFile)
{
    TempHome home;
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral(" "), QStringLiteral("山田")));
    ASSERT_TRUE(ReceptionList::AddToPatientCache(QStringLiteral("1"), QString()));
    EXPECT_FALSE(QFile::exists(home.file("PatientCache.csv")));
}

TEST(PatientCache, ExistingLines_KeptAsTheyAre_LinesWithoutCommaNeverMatch)
{
    TempHome home;
    // A file edited by hand: no byte-order mark, LF and a lone CR as line breaks, a line
    // without a comma that looks like an ID, a blank line, an ID with a space before the
    // comma, and no final line break.
    home.writeFile("PatientCache.csv", "00001,A\n00002\r\n\r00003 ,C\n00004,D");
    PatientCacheFile cache(home.file("PatientCache.csv"));
    cache.add(QStringLiteral("00002"), QStringLiteral("B"));
    cache.add(QStringLiteral("00003"), QStringLiteral("C2"));
    cache.add(QStringLiteral("00004"), QStringLiteral("D2"));
    cache.add(QStringLiteral("00001"), QStringLiteral("A2"));
    EXPECT_EQ(cache.commit().valueOr(-1), 2);
    EXPECT_EQ(home.readFile("PatientCache.csv"),
              kBom + "00001,A\r\n00002\r\n\r\n00003 ,C\r\n00004,D\r\n00002,B\r\n00003,C2\r\n");
}

TEST(PatientCache, NothingNew_LeavesFileUntouched)
{
    TempHome home;
    home.writeFile("PatientCache.csv", "00001,A\n");
    PatientCacheFile cache(home.file("PatientCache.csv"));
    cache.add(QStringLiteral("00001"), QStringLiteral("other"));
    EXPECT_EQ(cache.commit().valueOr(-1), 0);
    EXPECT_EQ(home.readFile("PatientCache.csv"), "00001,A\n");
}

TEST(PatientCache, TextsThatCannotStandOnALine_AreNotWrittenAsSuch)
{
    TempHome home;
    PatientCacheFile cache(home.file("PatientCache.csv"));
    cache.add(QStringLiteral("1,2"), QStringLiteral("comma in the ID")); // would never be found again
    cache.add(QStringLiteral("00005"), QStringLiteral("山田\r太郎"));    // ORCA's &#13; decoded
    ASSERT_TRUE(cache.commit());
    cache.add(QStringLiteral("1,2"), QStringLiteral("comma in the ID"));
    ASSERT_TRUE(cache.commit());
    EXPECT_EQ(home.readFile("PatientCache.csv"), kBom + QStringLiteral("00005,山田 太郎\r\n").toUtf8());
}

TEST(PatientCache, FileThatCannotBeWritten_IsAnError)
{
    TempHome home;
    home.writeFile("PatientCache.csv", "00001,A\r\n");
    PatientCacheFile cache(home.file("nofolder/PatientCache.csv"));
    cache.add(QStringLiteral("2"), QStringLiteral("B"));
    const Result<int> committed = cache.commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().kind, ErrorKind::File);
    // The user's file and the reason, in Japanese; never the hidden temporary file.
    EXPECT_EQ(committed.error().message,
              "ファイルを保存できませんでした: " + home.file("nofolder/PatientCache.csv")
                  + "（理由: フォルダーまたはファイルが見つかりません）");
}

// A cache file that cannot be read (locked, no permission) stops the work with an error and
// is never replaced: its content is unknown, and rewriting it would lose every patient.
TEST(PatientCache, UnreadableFile_IsAnErrorAndKeepsContent)
{
    TempHome home;
    const QByteArray content = kBom + "00001,A\r\n00002,B\r\n";
    home.writeFile("PatientCache.csv", content);
    const QByteArray path = QFile::encodeName(home.file("PatientCache.csv"));
    ASSERT_EQ(::chmod(path.constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);

    // Root reads any file: the attempt runs in a child without privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const Result<void> added = ReceptionList::AddToPatientCache(QStringLiteral("00003"), QStringLiteral("C"));
        if (!added) {
            const QString expected = QStringLiteral("ファイルを読み込めませんでした: ") + home.file("PatientCache.csv")
                + QStringLiteral("（理由: アクセス権がありません）");
            ::_exit(added.error().message == expected ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(path.constData(), 0644);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: no error reported, 2: not the Japanese message naming the file, 3: could not drop privileges";
    EXPECT_EQ(home.readFile("PatientCache.csv"), content);
}
