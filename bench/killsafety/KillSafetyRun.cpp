// SPDX-License-Identifier: MIT
// Kills the writer of every file kind COUNT times at random moments and prints, per kind, how
// many kills left the old content, the new content, an interrupted write's temporary file,
// and every failure. Exit status 1 when a kill left a file that is not whole.
//   kill-safety [COUNT] [KIND...]      (COUNT defaults to 200)
#include "KillWriters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

struct Tally {
    int kills = 0;
    int oldContent = 0;
    int newContent = 0;
    int withTempFile = 0; // the kill caught a write between its temporary file and its rename
    QStringList failures;
};

// Runs `kills` kills of the writer program on one kind in fresh folders below `work`, with
// kill moments spread at random over the first `spreadMs` milliseconds of the loop, or over
// two replacements when one takes longer than half of that.
Tally runKills(const QString& writerProgram, const QString& kind, int kills, const QString& work, unsigned seed,
               int spreadMs = 40)
{
    Tally tally;
    // One replacement may take many times longer than on a plain build (a sanitizer build, a
    // slow disk): the kill moments spread over two replacements at least, measured here.
    int spreadUs = spreadMs * 1000;
    {
        QProcess writer;
        const QString folder =
            QStringLiteral("%1/calibrate-%2").arg(work, QString(kind).replace(QLatin1Char('.'), QLatin1Char('_')));
        writer.start(writerProgram, {kind, folder, QStringLiteral("0")});
        QByteArray said;
        QElapsedTimer firstWrite;
        while (said.count("ready\n") < 2 && writer.waitForReadyRead(120000)) {
            said += writer.readAllStandardOutput();
            if (said.count("ready\n") == 1 && !firstWrite.isValid())
                firstWrite.start();
        }
        if (said.count("ready\n") >= 2)
            spreadUs = std::max<qint64>(spreadUs, 2 * firstWrite.nsecsElapsed() / 1000);
        writer.kill();
        writer.waitForFinished();
        QDir(folder).removeRecursively();
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, spreadUs);
    for (int k = 0; k < kills; ++k) {
        const QString folder =
            QStringLiteral("%1/%2-%3").arg(work, QString(kind).replace(QLatin1Char('.'), QLatin1Char('_'))).arg(k);
        QProcess writer;
        writer.start(writerProgram, {kind, folder, QString::number(k)});
        QByteArray said;
        while (!said.contains("ready\n") && writer.waitForReadyRead(30000))
            said += writer.readAllStandardOutput();
        if (!said.contains("ready\n")) {
            writer.kill();
            writer.waitForFinished();
            tally.failures << QStringLiteral("%1 #%2: the writer did not start: %3")
                                  .arg(kind)
                                  .arg(k)
                                  .arg(QString::fromUtf8(writer.readAllStandardError()).trimmed());
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        const bool stillRunning = writer.state() == QProcess::Running;
        writer.kill(); // SIGKILL
        writer.waitForFinished();
        if (!stillRunning) {
            tally.failures << QStringLiteral("%1 #%2: the writer stopped: %3")
                                  .arg(kind)
                                  .arg(k)
                                  .arg(QString::fromUtf8(writer.readAllStandardError()).trimmed());
            continue;
        }
        ++tally.kills;
        const KillWriters::Outcome outcome = KillWriters::check(kind, folder, k);
        if (!outcome.error.isEmpty()) {
            tally.failures << QStringLiteral("%1 #%2: %3").arg(kind).arg(k).arg(outcome.error);
            continue;
        }
        ++(outcome.isNew ? tally.newContent : tally.oldContent);
        tally.withTempFile += outcome.tempFilesLeft > 0 ? 1 : 0;
        QDir(folder).removeRecursively();
    }
    return tally;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int count = args.isEmpty() ? 200 : args.takeFirst().toInt();
    const QStringList kinds = args.isEmpty() ? KillWriters::kinds() : args;
    if (count <= 0) {
        std::fprintf(stderr, "usage: kill-safety [COUNT] [KIND...]\n");
        return 2;
    }

    QTemporaryDir work;
    QTemporaryDir config;
    // The certificate store's data protection key belongs in a configuration folder of its own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    bool failed = false;
    std::printf("%-22s %6s %6s %6s %10s %8s %8s\n", "kind", "kills", "old", "new", "temp left", "failed", "seconds");
    for (const QString& kind : kinds) {
        QElapsedTimer timer;
        timer.start();
        const Tally tally = runKills(QStringLiteral(KILL_WRITER_PATH), kind, count, work.path(), 2026);
        std::printf("%-22s %6d %6d %6d %10d %8lld %8.1f\n", qPrintable(kind), tally.kills, tally.oldContent,
                    tally.newContent, tally.withTempFile, static_cast<long long>(tally.failures.size()),
                    timer.elapsed() / 1000.0);
        for (const QString& failure : tally.failures)
            std::printf("  %s\n", qPrintable(failure));
        std::fflush(stdout);
        failed = failed || !tally.failures.isEmpty();
    }
    return failed ? 1 : 0;
}
