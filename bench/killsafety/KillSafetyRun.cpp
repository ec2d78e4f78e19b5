// SPDX-License-Identifier: MIT
// Kills the writer of every file kind COUNT times at random moments and prints, per kind, how
// many kills left the old content, the new content, an interrupted write's temporary file,
// and every failure. Exit status 1 when a kill left a file that is not whole.
//   kill-safety [COUNT] [KIND...]      (COUNT defaults to 200)
#include "KillWriters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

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
        const KillWriters::Tally tally =
            KillWriters::runKills(QStringLiteral(KILL_WRITER_PATH), kind, count, work.path(), 2026);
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
