// SPDX-License-Identifier: MIT
// The commands module of tolvane-cli: every command but those reading a PDF file, run as the
// program's main() would run them. Loaded by the program for those commands only.
#include "CliModules.h"
#include "CommandTable.h"
#include "ConsoleUi.h"
#include "NotebookPrinting.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTextStream>

#include <cstdio>
#include <memory>

extern "C" Q_DECL_EXPORT int tolvaneCliMain(int argc, char** argv)
{
    // Printing measures text with the fonts of a GUI application; it runs offscreen and opens
    // no window. Every other command is a console application that loads nothing of Qt Gui.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    std::unique_ptr<QCoreApplication> app;
    QLibrary printModule;
    NotebookPrinting printNotebook;
    if (cliNeedsGui(arguments)) {
        printModule.setFileName(cliModulePath(QStringLiteral("tolvane-cli-print.so")));
        // Its Qt Gui objects live until the program's end.
        printModule.setLoadHints(QLibrary::PreventUnloadHint);
        const auto makeGui =
            reinterpret_cast<MakeGuiApplicationFunction>(printModule.resolve(kMakeGuiApplicationSymbol));
        const auto print = reinterpret_cast<PrintNotebookFunction>(printModule.resolve(kPrintNotebookSymbol));
        if (makeGui && print) {
            app.reset(static_cast<QCoreApplication*>(makeGui(&argc, argv)));
            printNotebook = [print](const QString& memo, const QString& institution,
                                    const std::optional<QString>& pdfPath) -> Result<void> {
                QString error;
                if (print(&memo, &institution, pdfPath ? &*pdfPath : nullptr, &error))
                    return {};
                return Error{ErrorKind::File, 0, error};
            };
        } else {
            // The command still runs (it checks its arguments and opens the patient); it
            // fails where it would print.
            printNotebook = [why = printModule.errorString()](const QString&, const QString&,
                                                              const std::optional<QString>&) -> Result<void> {
                return Error{ErrorKind::File, 0, QStringLiteral("印刷機能を読み込めませんでした（%1）").arg(why)};
            };
        }
    }
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-cli"));

    Utf8Console console;
    QTextStream& out = console.out;
    QTextStream& err = console.err;

    ConsoleUi ui(out, err);
    const int status = runCli(QCoreApplication::arguments().mid(1), out, err, ui, Clock::system(), printNotebook);
    out.flush();
    err.flush();
    // The application goes before the module whose code made it.
    app.reset();
    return status;
}
