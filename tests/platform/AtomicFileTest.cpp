// SPDX-License-Identifier: MIT
// Whole-file replacement.
#include "platform/AtomicFile.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

TEST(AtomicFile, ReplacesWholeFile_KeepsMode_LeavesNoTemporary)
{
    TempHome home;
    const QString path = home.file("PatientCache.csv");
    ASSERT_EQ(errorText(writeFileAtomically(path, "old", Durability::Durable, 0600)), "");
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
    ASSERT_EQ(errorText(writeFileAtomically(path, "new content", Durability::Transient)), "");
    EXPECT_EQ(home.readFile("PatientCache.csv"), "new content");
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0); // the existing file keeps its mode
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"PatientCache.csv"}));
}

TEST(AtomicFile, MissingFolderReportsError)
{
    TempHome home;
    EXPECT_NE(errorText(writeFileAtomically(home.file("none/x.txt"), "x", Durability::Durable)), "");
    const Result<FileContent> missing = readWholeFile(home.file("none.txt"));
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing->exists);
}

TEST(AtomicFile, DecodeUtf8DropsOneByteOrderMarkOnly)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"00001\t1960", QStringLiteral("00001\t1960")},
        {"\xEF\xBB\xBF"
         "00001",
         QStringLiteral("00001")},
        // Two files joined: the second mark is text and must read back as it was written.
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "00001",
         QStringLiteral("\uFEFF00001")},
        {"\xEF\xBB\xBF"
         "a\xE6"
         "3",
         QStringLiteral("a\uFFFD"
                        "3")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(decodeUtf8(utf8WithBom(c.text)), c.text) << c.bytes.toHex().constData();
    }
}

// The temporary file's name does not grow with the target's: any name the folder allows can
// be replaced, up to the 255 bytes of a file name (about 80 Japanese characters in UTF-8).
TEST(AtomicFile, LongestFileNames_AreReplacedWithoutATemporaryLeft)
{
    TempHome home;
    const QString japanese80 = QString(80, QChar(u'健')) + QStringLiteral(".csv");    // 244 bytes
    const QString longest = QString(83, QChar(u'診')) + QStringLiteral("ab.csv");     // 255 bytes
    const QString oneTooMany = QString(83, QChar(u'診')) + QStringLiteral("abc.csv"); // 256 bytes
    ASSERT_EQ(japanese80.toUtf8().size(), 244);
    ASSERT_EQ(longest.toUtf8().size(), 255);
    for (const QString& name : {japanese80, longest}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(errorText(writeFileAtomically(home.file(name), "first", Durability::Durable)), "");
        ASSERT_EQ(errorText(writeFileAtomically(home.file(name), "second", Durability::Durable)), "");
        EXPECT_EQ(home.readFile(name), "second");
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({japanese80, longest}));
    // A name the file system cannot hold fails as such, naming the file.
    const Result<void> tooLong = writeFileAtomically(home.file(oneTooMany), "x", Durability::Durable);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().code, ENAMETOOLONG);
    EXPECT_TRUE(tooLong.error().message.contains(oneTooMany));
}

// What a person reads when a file cannot be written or read: Japanese, the file they know
// (never the hidden temporary one), and the reason.
TEST(AtomicFile, FailureMessages_NameTheUsersFileAndTheReasonInJapanese)
{
    TempHome home;
    QDir(home.path()).mkdir(QStringLiteral("特定健診受診年月_20240701.csv")); // a folder in the file's place
    home.writeFile(QStringLiteral("notes"), "a file, not a folder");
    const QString longName = QString(86, QChar(u'診')); // 258 bytes

    const struct {
        const char* trace;
        QString path;
        int code;
        QString reason;
    } writes[] = {
        {"a folder of that name", home.file(QStringLiteral("特定健診受診年月_20240701.csv")), EISDIR,
         QStringLiteral("同じ名前のフォルダーがあります")},
        {"missing folder", home.file(QStringLiteral("消えたフォルダー/user.ini")), ENOENT,
         QStringLiteral("フォルダーまたはファイルが見つかりません")},
        {"a file in the folder's place", home.file(QStringLiteral("notes/PatientCache.csv")), ENOTDIR,
         QStringLiteral("パスの途中にフォルダーではないファイルがあります")},
        {"name too long", home.file(longName), ENAMETOOLONG, QStringLiteral("ファイル名またはパスが長すぎます")},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.trace);
        const Result<void> written = writeFileAtomically(c.path, "data", Durability::Durable);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(written.error().message,
                  QStringLiteral("ファイルを保存できませんでした: ") + c.path + QStringLiteral("（理由: ") + c.reason
                      + QStringLiteral("）"));
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"notes"}));

    const struct {
        const char* trace;
        QString path;
        QString reason;
    } reads[] = {
        {"a folder", home.file(QStringLiteral("特定健診受診年月_20240701.csv")),
         QStringLiteral("同じ名前のフォルダーがあります")},
        {"name too long", home.file(longName), QStringLiteral("ファイル名またはパスが長すぎます")},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.trace);
        const Result<FileContent> read = readWholeFile(c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message,
                  QStringLiteral("ファイルを読み込めませんでした: ") + c.path + QStringLiteral("（理由: ") + c.reason
                      + QStringLiteral("）"));
    }
}

namespace {

void setAge(const QString& path, qint64 seconds, bool followLinks = true)
{
    const qint64 at = QDateTime::currentSecsSinceEpoch() - seconds;
    const struct timespec times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW),
              0);
}

} // namespace

// Only the temporary files of interrupted writes go, and only when they are a day old, plain
// files and the user's: a link is never followed or removed.
TEST(AtomicFile, StaleInterruptedWrites_OnlyOldTemporaryFilesOfBothFormsAreRemoved)
{
    TempHome home;
    constexpr qint64 kDay = 24 * 60 * 60;
    const struct {
        const char* name;
        qint64 age;
        bool removed;
    } files[] = {
        {".PatientCache.csv.0123abcd.tmp", kDay + 60, true}, // the earlier form
        {".user.ini.ffffffff.tmp", 30 * kDay, true},
        {".tv0123abcd.tmp", kDay + 60, true},         // today's form
        {".tv89abcdef.tmp", kDay - 60, false},        // younger than a day: a write may still be running
        {".user.ini.0123ABCD.tmp", 30 * kDay, false}, // upper-case digits: not ours
        {".user.ini.0123abc.tmp", 30 * kDay, false},  // seven digits
        {"user.ini.0123abcd.tmp", 30 * kDay, false},  // not hidden
        {".tv0123abcd.tmp.bak", 30 * kDay, false},
        {".tv0123abcde.tmp", 30 * kDay, false},
        {"..0123abcd.tmp", 30 * kDay, false}, // no target name
        {"PatientCache.csv", 30 * kDay, false},
    };
    for (const auto& f : files) {
        home.writeFile(QString::fromUtf8(f.name), "x");
        setAge(home.file(QString::fromUtf8(f.name)), f.age);
    }
    // A link and a folder with a temporary name, both old; the link points at an old file.
    home.writeFile(QStringLiteral("target.csv"), "kept");
    setAge(home.file(QStringLiteral("target.csv")), 30 * kDay);
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("target.csv")), home.file(QStringLiteral(".tvaaaaaaaa.tmp"))));
    setAge(home.file(QStringLiteral(".tvaaaaaaaa.tmp")), 30 * kDay, false);
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral(".tvbbbbbbbb.tmp")));
    setAge(home.file(QStringLiteral(".tvbbbbbbbb.tmp")), 30 * kDay);

    QStringList removed;
    const int count = removeStaleInterruptedWrites(home.path(), QDateTime::currentDateTime(),
                                                   [&](const QString& path) { removed << QFileInfo(path).fileName(); });

    QStringList expected;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(QFileInfo::exists(home.file(QString::fromUtf8(f.name))), !f.removed);
        if (f.removed)
            expected << QString::fromUtf8(f.name);
    }
    expected.sort();
    removed.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(count, expected.size());
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".tvaaaaaaaa.tmp"))).isSymLink());
    EXPECT_EQ(home.readFile(QStringLiteral("target.csv")), "kept");
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".tvbbbbbbbb.tmp"))).isDir());
    // The names a replacement uses now are of the removable form.
    EXPECT_TRUE(isInterruptedWriteName(temporaryFileName()));
}

// What the program writes holds patient data: a new file is its user's alone, an existing one
// loses what others could read, and a narrower mode (or a wider one asked for explicitly, as
// for a program file) is kept.
TEST(AtomicFile, ModeOfTheReplacement_IsTheUsersOnlyUnlessNarrowerOrAskedFor)
{
    struct Case {
        const char* name;
        int existing; // -1: no file yet
        int asked;    // -1: the default
        int expected;
    };
    const Case cases[] = {
        {"new file", -1, -1, 0600},
        {"existing file readable by all", 0644, -1, 0600},
        {"existing file readable by the group", 0640, -1, 0600},
        {"existing file narrower", 0400, -1, 0400},
        {"program file asked for", 0755, 0755, 0755},
        {"new program file", -1, 0755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.file("user.ini");
        const QByteArray native = QFile::encodeName(path);
        if (c.existing >= 0) {
            home.writeFile("user.ini", "old");
            ASSERT_EQ(::chmod(native.constData(), mode_t(c.existing)), 0);
        }
        const Result<void> written = c.asked < 0 ? writeFileAtomically(path, "new", Durability::Transient)
                                                 : writeFileAtomically(path, "new", Durability::Transient, c.asked);
        ASSERT_EQ(errorText(written), "");
        struct stat info { };
        ASSERT_EQ(::stat(native.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode_t(c.expected));
        EXPECT_EQ(home.readFile("user.ini"), "new");
    }
}
