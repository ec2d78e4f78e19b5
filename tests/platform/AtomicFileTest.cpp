// SPDX-License-Identifier: MIT
// Whole-file replacement.
#include "platform/AtomicFile.h"

#include "ErrorText.h"
#include "TempHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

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
