// SPDX-License-Identifier: MIT
// The modules of tolvane-cli. The program itself holds only the commands that read a PDF file;
// every other command, with the settings, the network and the certificates (libssl and
// libcrypto), comes from tolvane-cli-commands.so, and print's GUI part from
// tolvane-cli-print.so. Both lie beside the program file.
#pragma once

#include <QFileInfo>
#include <QString>

// The C entry point of the commands module: the whole command line, as main() gets it.
using CliMainFunction = int (*)(int argc, char** argv);
inline constexpr char kCliMainSymbol[] = "tolvaneCliMain";

// The module's file beside the program file: only that one is loaded, never one found through
// the library search path.
inline QString cliModulePath(const QString& fileName)
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() + QLatin1Char('/')
        + fileName;
}
