// SPDX-License-Identifier: MIT
// The tidy-up at start: the installation folder and the certificate store, each removal logged.
#include "app/StartUpCleanUp.h"

#include "TempHome.h"

#include "platform/CertStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

TEST(StartUpCleanUp, OldTemporaryFilesGoFromBothFolders_EachRemovalLogged)
{
    TempHome home;
    const QString store = CertStore::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(store));
    EXPECT_EQ(interruptedWriteFolders(), QStringList({home.path(), store}));

    const QString oldInstall = home.file(QStringLiteral(".TokuteiCacheORCA.txt.1234abcd.tmp"));
    const QString oldStore = store + QStringLiteral("/.tv5678ef90.tmp");
    const QString recent = home.file(QStringLiteral(".tv0badf00d.tmp"));
    const QString certificate = store + QStringLiteral("/0123456789ABCDEF0123456789ABCDEF01234567.pem");
    for (const QString& path : {oldInstall, oldStore, recent, certificate}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 twoDaysAgo = now.toSecsSinceEpoch() - 2 * 24 * 60 * 60;
    const struct timespec old[2] = {{static_cast<time_t>(twoDaysAgo), 0}, {static_cast<time_t>(twoDaysAgo), 0}};
    for (const QString& path : {oldInstall, oldStore, certificate})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);

    RemoveStaleTemporaryFiles(now);

    EXPECT_FALSE(QFileInfo::exists(oldInstall));
    EXPECT_FALSE(QFileInfo::exists(oldStore));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(certificate));
    const QString logged = QStringLiteral("中断された書き込みの一時ファイルを削除しました: ");
    EXPECT_EQ(home.logMessages(), QStringList({logged + oldInstall, logged + oldStore}));
}
