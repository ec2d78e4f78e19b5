// SPDX-License-Identifier: MIT
// The programs look for Qt plugins in Qt's own plugin folder only, never beside themselves.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Copies of the real programs in a folder that also holds a platform plugin someone else put
// there. Asked for that platform, a program finds none (and ends), and the plugin's code never
// ran: it was not even loaded.
TEST(PluginSearch, PluginBesideTheProgram_IsNeverLoaded)
{
    struct Case {
        const char* name;
        const char* program;
    };
    const Case cases[] = {
        {"Tolvane.exe", TOLVANE_EXE},
        {"Quorvel.exe", QUORVEL_EXE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir installation;
        QTemporaryDir runtime;
        ASSERT_TRUE(installation.isValid() && runtime.isValid());
        const QString folder = installation.path() + QLatin1Char('/');
        const QString program = folder + QString::fromLatin1(c.name);
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(c.program), program));
        ASSERT_TRUE(
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("platforms")));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(PLANTED_PLUGIN),
                        folder + QStringLiteral("platforms/") + QFileInfo(QStringLiteral(PLANTED_PLUGIN)).fileName()));
        {
            // Tolvane shows its launcher at once: no hand-over.
            QFile settings(folder + QStringLiteral("user.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("[UPDATE]\r\nMODE=1\r\n");
        }
        const QString mark = folder + QStringLiteral("plugin-was-loaded");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("planted"));
        env.insert(QStringLiteral("PLANTED_PLUGIN_MARK"), mark);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.start();
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // The program got as far as asking Qt for the platform.
        EXPECT_TRUE(errors.contains(QStringLiteral("\"planted\""))) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(mark)) << "the plugin beside the program was loaded";
    }
}

} // namespace
