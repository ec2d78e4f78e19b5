// SPDX-License-Identifier: MIT
// tolvane-cli: the logic of Tolvane without windows, for scripts, support staff and checks.
// The commands that read a PDF file run here; every other command comes from the commands
// module, so that looking into a PDF starts without the settings, network and certificate
// libraries.
#include "CliModules.h"
#include "CommandTable.h"
#include "ConsoleUi.h"

#include "core/Clock.h"
#include "platform/QtPluginSearch.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTextStream>

#include <cstdio>

namespace {

// The PDF command a command line names as its first word (global options go to the module,
// which knows them all).
const CliCommand* pdfFileCommandOf(int argc, char* argv[])
{
    if (argc < 2)
        return nullptr;
    const QString name = QString::fromLocal8Bit(argv[1]);
    for (const CliCommand& command : pdfFileCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

int runPdfFileCommand(const CliCommand& command, int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-cli"));
    Utf8Console console;
    QTextStream& out = console.out;
    QTextStream& err = console.err;
    ConsoleUi ui(out, err);
    CliContext context{out, err, ui, Clock::system(), NotebookPrinting()};
    return runCliCommand(command, QCoreApplication::arguments().mid(2), context);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check of sanitizer builds cannot walk the thread-local storage of a library loaded
// with dlopen (the commands module) once worker threads have used it: it stops with "Tracer
// caught signal 11". This program leaves thread-local storage out of the check's roots, which
// only makes it report more; what system libraries keep there (glib for Qt's event dispatcher,
// OpenSSL's and CUPS's per-thread state, the dynamic loader's, and the message of a failed
// dlopen that dlerror keeps per thread) then shows as leaked and is suppressed here. The test
// programs, which run the same code in-process, keep the full check.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libcrypto.so\nleak:libcups.so\nleak:_dl_map_object_deps\nleak:add_name_to_object\nleak:_dlerror_run\n";
}
#endif

int main(int argc, char* argv[])
{
    // Before any application object: the printing commands load Qt's platform plugin, and no
    // plugin is looked for beside the program.
    restrictQtPluginSearch();
    if (const CliCommand* command = pdfFileCommandOf(argc, argv))
        return runPdfFileCommand(*command, argc, argv);

    QLibrary commands(cliModulePath(QStringLiteral("tolvane-cli-commands.so")));
    // Qt unloads the libraries it loaded when the program ends; the module's worker threads
    // (requests side by side) are still parked in its code then.
    commands.setLoadHints(QLibrary::PreventUnloadHint);
    const auto cliMain = reinterpret_cast<CliMainFunction>(commands.resolve(kCliMainSymbol));
    if (!cliMain) {
        Utf8Console console;
        console.err << QStringLiteral("コマンドを読み込めませんでした（%1）").arg(commands.errorString()) << '\n';
        return 1;
    }
    // The module stays loaded until the process ends: what it made may live until exit.
    return cliMain(argc, argv);
}
