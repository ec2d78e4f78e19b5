// SPDX-License-Identifier: MIT
// The commands of tolvane-cli and their dispatch.
#pragma once

#include "NotebookPrinting.h"

#include <QList>
#include <QStringList>
#include <QTextStream>

#include <functional>

class Clock;
class Ui;

// Exit status of a command line that does not fit the command.
inline constexpr int kCliUsageError = 2;

// What every command gets: its arguments (after the command name), the two streams, the
// console Ui and the clock.
struct CliContext {
    QTextStream& out;
    QTextStream& err;
    Ui& ui;
    const Clock& clock;
    // How `print` reaches the printer (empty: printing is not available).
    const NotebookPrinting& printNotebook;
};

struct CliCommand {
    QString name;
    // The arguments as the usage line shows them ("reception [--date YYYY-MM-DD] [--open-only]").
    QString usage;
    // Returns the exit status; kCliUsageError makes the dispatcher print the usage line.
    std::function<int(const QStringList& args, CliContext& context)> run;
    // The command measures or draws text (printing): main() starts a GUI application on the
    // offscreen platform for it instead of a console one. No window opens.
    bool needsGui = false;
};

// The commands in the order the usage text lists them.
const QList<CliCommand>& cliCommands();

// The commands that read a PDF file given to them (pdf-text, pdf-month, pdf-history), in the
// usage text's order. They need neither the settings nor the network: the program runs them
// without loading the module that holds every other command.
const QList<CliCommand>& pdfFileCommands();

// Runs one command with its arguments (those after its name) and returns the exit status: an
// exception becomes its message on standard error and status 1; wrong usage adds the
// command's usage line.
int runCliCommand(const CliCommand& command, const QStringList& args, CliContext& context);

// True when the command the arguments name needs a GUI application (see CliCommand::needsGui).
bool cliNeedsGui(const QStringList& arguments);

// The whole command line without the program name: "[--home DIR] COMMAND ARGS...".
// Sets the installation folder, runs the command and returns the exit status.
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock,
           const NotebookPrinting& printNotebook = {});
