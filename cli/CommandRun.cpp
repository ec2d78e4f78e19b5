// SPDX-License-Identifier: MIT
// Running one command of the table, and the table of the commands that read a PDF file: what
// the program needs for those commands without loading the others.
#include "CommandTable.h"
#include "PdfCommands.h"

#include "base/ErrorException.h"
#include "core/LogFailure.h"

#include <exception>

const QList<CliCommand>& pdfFileCommands()
{
    static const QList<CliCommand> commands = {
        {QStringLiteral("pdf-text"), QStringLiteral("pdf-text FILE"),
         [](const QStringList& a, CliContext& c) {
             return a.size() == 1 ? runPdfText(a.first(), c.out, c.err) : kCliUsageError;
         }},
        {QStringLiteral("pdf-month"), QStringLiteral("pdf-month FILE"),
         [](const QStringList& a, CliContext& c) {
             return a.size() == 1 ? runPdfMonth(a.first(), c.out, c.err) : kCliUsageError;
         }},
        {QStringLiteral("pdf-history"), QStringLiteral("pdf-history FILE"),
         [](const QStringList& a, CliContext& c) {
             return a.size() == 1 ? runPdfHistory(a.first(), c.out, c.err) : kCliUsageError;
         }},
    };
    return commands;
}

int runCliCommand(const CliCommand& command, const QStringList& args, CliContext& context)
{
    int status = 1;
    // A command is one action: it reports the log lines it could not write, once.
    (void)takeLogFailure();
    try {
        status = command.run(args, context);
    } catch (const ErrorException& e) {
        context.err << e.error.message << '\n';
        status = 1;
    } catch (const std::exception& e) {
        context.err << QString::fromLocal8Bit(e.what()) << '\n';
        status = 1;
    }
    context.out.flush();
    // The log never decides the outcome: the warning goes with the work's own exit status.
    if (const std::optional<Error> failure = takeLogFailure())
        context.err << logFailureWarning(*failure) << '\n';
    if (status == kCliUsageError)
        context.err << QStringLiteral("使い方: tolvane-cli [--home DIR] ") << command.usage << '\n';
    context.err.flush();
    return status;
}
