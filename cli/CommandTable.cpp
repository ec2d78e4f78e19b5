// SPDX-License-Identifier: MIT
// The commands of tolvane-cli and their dispatch.
#include "CommandTable.h"

#include "ReceptionCommand.h"

#include "core/Log.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

const QList<CliCommand>& cliCommands()
{
    // One line per command: a command of another module is a function of its own, called here.
    static const QList<CliCommand> commands = {
        {QStringLiteral("reception"), QStringLiteral("reception [--date YYYY-MM-DD] [--open-only]"),
         [](const QStringList& a, CliContext& c) { return runReception(a, c.out, c.err, c.ui, c.clock); }},
    };
    return commands;
}

namespace {

void printUsage(QTextStream& stream)
{
    stream << QStringLiteral("使い方: tolvane-cli [--home DIR] COMMAND [ARGS]\n");
    for (const CliCommand& command : cliCommands())
        stream << QStringLiteral("  ") << command.usage << '\n';
    stream.flush();
}

int usageError(QTextStream& err, const QString& message)
{
    if (!message.isEmpty())
        err << message << '\n';
    printUsage(err);
    return kCliUsageError;
}

} // namespace

int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    QStringList args = arguments;
    QString home;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help")) {
            printUsage(out);
            return 0;
        }
        if (option == QLatin1String("--home") && !args.isEmpty())
            home = args.takeFirst();
        else if (option.startsWith(QLatin1String("--home=")))
            home = option.mid(7);
        else
            return usageError(err, QStringLiteral("不明なオプションです: ") + option);
        if (home.isEmpty())
            return usageError(err, QStringLiteral("--home にフォルダを指定してください。"));
    }
    if (args.isEmpty())
        return usageError(err, QString());

    if (!home.isEmpty()) {
        if (!QFileInfo(home).isDir()) {
            err << QStringLiteral("フォルダがありません: ") << home << '\n';
            return 1;
        }
        setInstallFolder(QDir(home).absolutePath());
    }

    const QString name = args.takeFirst();
    for (const CliCommand& command : cliCommands()) {
        if (command.name != name)
            continue;
        CliContext context{out, err, ui, clock};
        int status = 1;
        try {
            status = command.run(args, context);
        } catch (const FileError& e) {
            err << e.text() << '\n';
            status = 1;
        } catch (const std::exception& e) {
            err << QString::fromLocal8Bit(e.what()) << '\n';
            status = 1;
        }
        out.flush();
        if (status == kCliUsageError) {
            err << QStringLiteral("使い方: tolvane-cli [--home DIR] ") << command.usage << '\n';
        }
        err.flush();
        return status;
    }
    return usageError(err, QStringLiteral("不明なコマンドです: ") + name);
}
