// SPDX-License-Identifier: MIT
// patient, self, search.
#include "PatientCommands.h"

#include "CommandTable.h"

#include "core/Settings.h"
#include "core/TextRules.h"
#include "druginfo/AnswerText.h"
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "platform/AtomicFile.h"

#include <QRegularExpression>

#include <memory>

namespace {

const QString kUnknownInstitution = QStringLiteral("該当する医療機関がありません: ");

// The window's connection and panes over the settings of the installation folder.
struct Session {
    explicit Session(Ui& ui, const Clock& clock)
        : list(orca, ui, clock)
        , panes(orca, list, clock)
    {
        orca.loadSettings();
        orca.setClientCertificateProvider(makeClientCertificateProvider());
    }

    OrcaClient orca;
    ReceptionList list;
    PatientPanes panes;
};

// The patient's name as the clinic's patient list knows it: the first PatientCache.csv line
// whose ID is exactly `id`; empty when there is none. No request is sent for it.
QString cachedName(const QString& id)
{
    const Result<FileContent> read = readWholeFile(ReceptionList::PatientCachePath());
    if (!read || !read->exists)
        return {};
    for (const QString& line : answerLines(read->bytes)) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma >= 0 && line.left(comma) == id)
            return line.mid(comma + 1);
    }
    return {};
}

// The options after the ID: --all, --detail NAME, --month YYYY-MM.
struct Options {
    QString id;
    bool all = false;
    std::optional<QString> detail;
    std::optional<QString> month;
};

std::optional<Options> readOptions(const QStringList& args, bool allowDetail, bool allowMonth)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return std::nullopt;
    Options options;
    options.id = args.first();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--all") && !options.all)
            options.all = true;
        else if (allowDetail && arg == QLatin1String("--detail") && i + 1 < args.size() && !options.detail)
            options.detail = args.at(++i);
        else if (allowMonth && arg == QLatin1String("--month") && i + 1 < args.size() && !options.month)
            options.month = args.at(++i);
        else
            return std::nullopt;
    }
    if (options.all && options.month)
        return std::nullopt;
    return options;
}

// After the opening: --all, then --detail as the buttons and the double-click do.
int printTain(PatientPanes& panes, const Options& options, QTextStream& out, QTextStream& err)
{
    if (options.all) {
        const QString error = panes.BtnTainAllClick();
        if (!error.isEmpty()) {
            err << error << '\n';
            return 1;
        }
    }
    if (options.detail) {
        const int row = panes.institutionRow(*options.detail);
        if (row < 0) {
            err << kUnknownInstitution << *options.detail << '\n';
            return 1;
        }
        panes.GridInstitutionDblClick(row);
    }
    out << panes.tainReport();
    return 0;
}

} // namespace

int runPatient(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    const std::optional<Options> options = readOptions(args, true, false);
    if (!options)
        return kCliUsageError;
    Session session(ui, clock);
    const QString error = session.panes.OpenPatient(options->id, cachedName(options->id));
    if (!error.isEmpty()) {
        err << error << '\n';
        return 1;
    }
    return printTain(session.panes, *options, out, err);
}

int runSelf(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    const std::optional<Options> options = readOptions(args, false, true);
    if (!options)
        return kCliUsageError;
    static const QRegularExpression monthPattern(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    if (options->month && !monthPattern.match(*options->month).hasMatch()) {
        err << QStringLiteral("月は YYYY-MM で指定してください: ") << *options->month << '\n';
        return kCliUsageError;
    }
    Session session(ui, clock);
    const QString error = session.panes.OpenPatient(options->id, cachedName(options->id));
    if (!error.isEmpty()) {
        err << error << '\n';
        return 1;
    }
    if (options->month)
        session.panes.ShowSelfMonth(*options->month);
    else if (options->all)
        session.panes.BtnSelfAllClick();
    out << session.panes.selfReport();
    return 0;
}

int runSearch(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    if (args.size() != 2 || (args.first() != QLatin1String("--id") && args.first() != QLatin1String("--name")))
        return kCliUsageError;
    const bool byName = args.first() == QLatin1String("--name");
    const std::optional<SearchCommand> command =
        BtnSearchClick(int(byName ? SearchKind::Name : SearchKind::ChartNumber), args.at(1));
    if (!command) {
        err << QStringLiteral("検索する文字を指定してください。") << '\n';
        return kCliUsageError;
    }

    Session session(ui, clock);
    session.list.FSelfInstCd = trimText(ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("KIKANCD"), QString()));
    const PatientPanes::SearchResult result = command->kind == SearchKind::ChartNumber
        ? session.panes.SearchByChartNumber(command->text)
        : session.panes.SearchByName(command->text);
    if (result.message) {
        ui.messageBox(result.message->kind, result.message->text, Ui::Buttons::Ok);
        return 1;
    }

    const StringGrid& grid = session.list.grid();
    for (int r = 1; r < grid.rowCount(); ++r)
        out << grid.cell(0, r) << '\t' << grid.cell(1, r) << '\t' << grid.cell(2, r) << '\t' << grid.cell(3, r) << '\n';
    if (!result.error.isEmpty()) {
        err << result.error << '\n';
        return 1;
    }
    if (result.opened)
        out << '\n' << session.panes.tainReport();
    return 0;
}
