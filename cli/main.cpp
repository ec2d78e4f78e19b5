// SPDX-License-Identifier: MIT
// tolvane-cli: the logic of Tolvane without windows, for scripts, support staff and checks.
#include "CommandTable.h"
#include "ConsoleUi.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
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
