// SPDX-License-Identifier: MIT
// tolvane-cli: the logic of Tolvane without windows, for scripts, support staff and checks.
#include "CommandTable.h"
#include "ConsoleUi.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // Printing measures text with the fonts of a GUI application; it runs offscreen and opens
    // no window. Every other command is a console application.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    std::unique_ptr<QCoreApplication> app;
    if (cliNeedsGui(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-cli"));

    // Output is UTF-8 whatever the locale says.
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    ConsoleUi ui(out, err);
    const int status = runCli(QCoreApplication::arguments().mid(1), out, err, ui, Clock::system());
    out.flush();
    err.flush();
    return status;
}
