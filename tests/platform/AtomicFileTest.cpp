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
