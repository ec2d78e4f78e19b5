// SPDX-License-Identifier: MIT
// The child of the kill test: replaces one kind of file over and over until it is killed.
//   kill-writer KIND FOLDER VARIANT [STEP REPLACEMENT]
// Prints "ready" once the first content is in place and the loop begins, and again after each
// replacement. With STEP (before-first-write, temporary-written or renamed) it stops at that
// step of replacement number REPLACEMENT (1 is the first), prints "paused STEP" and waits for
// a byte on standard input; the test kills it there. Without STEP, the kills come at random
// moments (bench/killsafety).
#include "KillWriters.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace {

struct Pause {
    std::optional<KillWriters::PauseStep> step;
    int replacement = 0;
    int readies = 0; // "ready" lines so far: replacement n runs after the n-th
    QString kind;
    QString folder;
    QString target; // the replaced file, found once the folder is prepared
};
Pause g_pause;

QString comparable(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void waitToBeKilled()
{
    std::printf("paused %s\n", qPrintable(KillWriters::pauseStepName(*g_pause.step)));
    std::fflush(stdout);
    // A byte lets the loop go on; the end of the input (the test is gone) ends the writer.
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return;
        if (n < 0 && errno == EINTR)
            continue;
        std::_Exit(3);
    }
}

bool inChosenReplacement(KillWriters::PauseStep step)
{
    return g_pause.step == step && g_pause.readies == g_pause.replacement;
}

// Called by writeFileAtomically for every file it replaces; the kind may write others too
// (the export also keeps its cache and user.ini).
void onReplacementStep(ReplacementStep step, const QString& path)
{
    const KillWriters::PauseStep wanted = step == ReplacementStep::TemporaryWritten
        ? KillWriters::PauseStep::BetweenTemporaryAndRename
        : KillWriters::PauseStep::AfterRename;
    if (!inChosenReplacement(wanted))
        return;
    if (g_pause.target.isEmpty())
        g_pause.target = comparable(KillWriters::replacedFile(g_pause.kind, g_pause.folder));
    if (comparable(path) == g_pause.target)
        waitToBeKilled();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6) {
        g_pause.step = KillWriters::pauseStepFromName(args.at(4));
        g_pause.replacement = args.at(5).toInt();
    }
    if ((args.size() != 4 && args.size() != 6) || (args.size() == 6 && (!g_pause.step || g_pause.replacement < 1))) {
        std::fprintf(stderr, "usage: kill-writer KIND FOLDER VARIANT [STEP REPLACEMENT]\n");
        return 2;
    }
    g_pause.kind = args.at(1);
    g_pause.folder = args.at(2);
    if (g_pause.step)
        setReplacementObserver(onReplacementStep);
    const QString error = KillWriters::writeForever(args.at(1), args.at(2), args.at(3).toInt(), [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        ++g_pause.readies;
        if (inChosenReplacement(KillWriters::PauseStep::BeforeFirstWrite))
            waitToBeKilled();
    });
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}
