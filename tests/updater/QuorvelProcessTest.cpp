// SPDX-License-Identifier: MIT
// The program file Quorvel.exe as Tolvane starts it: it runs the check when its window shows,
// hands back and ends.
#include "UpdaterTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

TEST(QuorvelProcess, NoNewerVersion_HandsBackToTolvaneAndEnds)
{
    UpdateSiteProcess site;
    site.putFile(QStringLiteral("update/UList"), "Tolvane.exe,1.0.0.8\r\n");
    ASSERT_TRUE(site.start());

    QTemporaryDir install;
    const QString folder = install.path() + QLatin1Char('/');
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_EXE), folder + QStringLiteral("Quorvel.exe")));
    QFile::setPermissions(folder + QStringLiteral("Quorvel.exe"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A stand-in for Tolvane that notes how many arguments it was started with; its version
    // block (1.0.0.8, as listed) follows the script's end.
    QFile tolvane(folder + QStringLiteral("Tolvane.exe"));
    ASSERT_TRUE(tolvane.open(QIODevice::WriteOnly));
    tolvane.write("#!/bin/sh\nprintf '%s' \"$#\" > \"$(dirname \"$0\")/started\"\nexit 0\n"
                  + programFile(QStringLiteral("1.0.0.8")));
    tolvane.close();
    tolvane.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(folder + QStringLiteral("user.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[UPDATE]\r\nSITE=" + site.site().toUtf8() + "\r\n");
    ini.close();

    QProcess quorvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    quorvel.setProcessEnvironment(environment);
    quorvel.start(folder + QStringLiteral("Quorvel.exe"), {folder + QStringLiteral("Tolvane.exe")});
    ASSERT_TRUE(quorvel.waitForFinished(30000)) << quorvel.errorString().toStdString();
    EXPECT_EQ(quorvel.exitCode(), 0);

    // Tolvane was started detached, without parameters, after the hand-back mark.
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(folder + QStringLiteral("started")) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile started(folder + QStringLiteral("started"));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), "0");
    EXPECT_EQ(iniValue(folder, QStringLiteral("CALL"), QStringLiteral("STATUS")), QStringLiteral("1"));
    EXPECT_EQ(iniValue(folder, QStringLiteral("PARAM"), QStringLiteral("NOUPD")), QStringLiteral("1"));
    QFile log(folder + QStringLiteral("Log/Update.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("本体exe起動: ") + folder + QStringLiteral("Tolvane.exe")));
}
