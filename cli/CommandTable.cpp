// SPDX-License-Identifier: MIT
// The commands of tolvane-cli and their dispatch.
#include "CommandTable.h"

#include "CertificateCommands.h"
#include "ConnectionCommands.h"
#include "ExportCommand.h"
#include "PatientCommands.h"
#include "PdfCommands.h"
#include "ReceptionCommand.h"
#include "UpdaterCommands.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

const QList<CliCommand>& cliCommands()
{
    // One line per command: each command group is a file of its own beside this one. The
    // commands reading a PDF file come from their own table, which the program runs without
    // loading the others.
    static const QList<CliCommand> commands =
        QList<CliCommand>{
            {QStringLiteral("reception"), QStringLiteral("reception [--date YYYY-MM-DD] [--open-only]"),
             [](const QStringList& a, CliContext& c) { return runReception(a, c.out, c.err, c.ui, c.clock); }},
            {QStringLiteral("test-connection"), QStringLiteral("test-connection"),
             [](const QStringList& a, CliContext& c) {
                 return a.isEmpty() ? runTestConnection(c.out, c.err) : kCliUsageError;
             }},
            {QStringLiteral("import-cert"), QStringLiteral("import-cert FILE [--password-stdin]"),
             [](const QStringList& a, CliContext& c) {
                 bool fromStdin = false;
                 QStringList files;
                 for (const QString& arg : a) {
                     if (arg == QLatin1String("--password-stdin"))
                         fromStdin = true;
                     else if (arg.startsWith(QLatin1String("--")))
                         return kCliUsageError;
                     else
                         files.append(arg);
                 }
                 return files.size() == 1 ? runImportCert(files.first(), fromStdin, c.out, c.err) : kCliUsageError;
             }},
            {QStringLiteral("certs"), QStringLiteral("certs"),
             [](const QStringList& a, CliContext& c) { return a.isEmpty() ? runCerts(c.out, c.err) : kCliUsageError; }},
        }
        + pdfFileCommands()
        + QList<CliCommand>{
            {QStringLiteral("pdfs"), QStringLiteral("pdfs ID [--kind Y|T]"),
             [](const QStringList& a, CliContext& c) {
                 if (a.size() == 1 && !a.first().startsWith(QLatin1String("--")))
                     return runPdfs(a.first(), QString(), c.out, c.err);
                 if (a.size() == 3 && a.at(1) == QLatin1String("--kind")
                     && (a.at(2) == QLatin1String("Y") || a.at(2) == QLatin1String("T")))
                     return runPdfs(a.first(), a.at(2), c.out, c.err);
                 return kCliUsageError;
             }},
            {QStringLiteral("patient"), QStringLiteral("patient ID [--all] [--detail NAME]"),
             [](const QStringList& a, CliContext& c) { return runPatient(a, c.out, c.err, c.ui, c.clock); }},
            {QStringLiteral("duplicates"), QStringLiteral("duplicates ID"),
             [](const QStringList& a, CliContext& c) { return runDuplicates(a, c.out, c.err, c.ui, c.clock); }},
            {QStringLiteral("self"), QStringLiteral("self ID [--month YYYY-MM | --all]"),
             [](const QStringList& a, CliContext& c) { return runSelf(a, c.out, c.err, c.ui, c.clock); }},
            {QStringLiteral("search"), QStringLiteral("search --id ID | --name TEXT"),
             [](const QStringList& a, CliContext& c) { return runSearch(a, c.out, c.err, c.ui, c.clock); }},
            {QStringLiteral("print"),
             QStringLiteral(
                 "print --self ID [--month YYYY-MM | --all] [--pdf FILE] | print --tain ID [--all | --detail NAME] "
                 "[--pdf FILE]"),
             [](const QStringList& a, CliContext& c) { return runPrint(a, c.err, c.ui, c.clock, c.printNotebook); },
             true},
            {QStringLiteral("file-version"), QStringLiteral("file-version FILE"),
             [](const QStringList& a, CliContext& c) {
                 return a.size() == 1 ? runFileVersion(a.first(), c.out, c.err) : kCliUsageError;
             }},
            {QStringLiteral("verify-signature"), QStringLiteral("verify-signature FILE"),
             [](const QStringList& a, CliContext& c) {
                 return a.size() == 1 ? runVerifySignature(a.first(), c.out, c.err) : kCliUsageError;
             }},
            {QStringLiteral("export-checkups"), QStringLiteral("export-checkups FILE [--mode auto|diff|full]"),
             [](const QStringList& a, CliContext& c) {
                 return runExportCheckups(a, c.err, c.clock, progressStyleOfStderr());
             }},
        };
    return commands;
}

namespace {

// The clock with its date fixed by --today; the time of day runs on.
class FixedDateClock final : public Clock {
public:
    FixedDateClock(const Clock& base, QDate day)
        : m_base(base)
        , m_day(day)
    { }
    QDateTime now() const override { return QDateTime(m_day, m_base.now().time()); }

private:
    const Clock& m_base;
    QDate m_day;
};

void printUsage(QTextStream& stream)
{
    stream << QStringLiteral("使い方: tolvane-cli [--home DIR] [--today YYYY-MM-DD] COMMAND [ARGS]\n");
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

// The command line without the global options before the command name; nullopt when they do
// not parse (runCli then reports it).
std::optional<QStringList> withoutGlobalOptions(QStringList args)
{
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if ((option == QLatin1String("--today") || option == QLatin1String("--home")) && !args.isEmpty())
            args.removeFirst();
        else if (!option.startsWith(QLatin1String("--today=")) && !option.startsWith(QLatin1String("--home=")))
            return std::nullopt;
    }
    return args;
}

} // namespace

bool cliNeedsGui(const QStringList& arguments)
{
    const std::optional<QStringList> args = withoutGlobalOptions(arguments);
    if (!args || args->isEmpty())
        return false;
    for (const CliCommand& command : cliCommands()) {
        if (command.name == args->first())
            return command.needsGui;
    }
    return false;
}

int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock,
           const NotebookPrinting& printNotebook)
{
    QStringList args = arguments;
    QString home;
    std::optional<FixedDateClock> fixedDate;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help")) {
            printUsage(out);
            return 0;
        }
        if (option == QLatin1String("--today") || option.startsWith(QLatin1String("--today="))) {
            const QString text = option.size() > 7 ? option.mid(8) : (args.isEmpty() ? QString() : args.takeFirst());
            const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (text.size() != 10 || !day.isValid())
                return usageError(err, QStringLiteral("日付は YYYY-MM-DD で指定してください: ") + text);
            fixedDate.emplace(clock, day);
            continue;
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
        CliContext context{out, err, ui, fixedDate ? static_cast<const Clock&>(*fixedDate) : clock, printNotebook};
        return runCliCommand(command, args, context);
    }
    return usageError(err, QStringLiteral("不明なコマンドです: ") + name);
}
