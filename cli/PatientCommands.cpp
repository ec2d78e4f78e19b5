// SPDX-License-Identifier: MIT
// patient, self, search.
#include "PatientCommands.h"

#include "CommandTable.h"

#include "core/ActionSettings.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "druginfo/DuplicateHint.h"
#include "druginfo/NotebookPrint.h"
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "orca/answers/AnswerText.h"
#include "platform/AtomicFile.h"

#include <QRegularExpression>

#include <memory>

namespace {

const QString kUnknownInstitution = QStringLiteral("該当する医療機関がありません: ");

// The window's connection and panes over the settings of the installation folder.
struct DrugInfoPanes {
    // The initialisers run in the order the members are declared: the action scope and the panes'
    // parts take members built before them (settings, then orca, then list). Moving a declaration
    // would hand out an object that is not constructed yet.
    explicit DrugInfoPanes(Ui& ui, const Clock& clock)
        : settings(ActionSettings::read())
        , action(settings)
        , list(orca, ui, clock)
        , panes(orca, list, clock)
    {
        // The settings and the certificate provider are in place before the constructor returns,
        // and so before any command opens a patient or searches.
        panes.useSettings(settings);
        orca.setClientCertificateProvider(makeClientCertificateProvider());
    }

    // The command is one action: the settings are read once, for its requests and its log.
    const ActionSettings settings;
    const ActionScope action;
    OrcaClient orca;
    ReceptionList list;
    PatientPanes panes;
};

// The patient's name as the clinic's patient list knows it: the first PatientCache.csv line
// whose ID is exactly `id`; empty when there is none. No request is sent for it.
QString cachedName(const QString& id)
{
    // A cache that is missing or cannot be read gives an empty name rather than an error, so the
    // opening goes on without one.
    const Result<FileContent> read = readWholeFile(ReceptionList::PatientCachePath());
    if (!read || !read->exists)
        return {};
    for (const QString& line : answerLines(read->bytes)) {
        // Only the first comma separates: the line "0012,A,B" gives the name "A,B" for the ID
        // "0012". The ID "12" does not match it, because leading zeros count, and a line without a
        // comma is skipped.
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma >= 0 && line.left(comma) == id)
            return line.mid(comma + 1);
    }
    return {};
}

const QRegularExpression& monthPattern()
{
    // Compiled once, on first use. It takes 2024-01 to 2024-12 and refuses 2024-13 as well as
    // 2024-1.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return pattern;
}

// The options after the ID: --all, --detail NAME, --month YYYY-MM.
struct Options {
    QString id;
    bool all = false;
    std::optional<QString> detail;
    std::optional<QString> month;
};

// Reads the ID, which must come first, and then the options in any order. A nullopt means wrong
// usage, which the callers turn into kCliUsageError; only a badly formed month also writes a line
// of its own. The two flags decide whether --detail and --month are known to the calling command.
std::optional<Options> readOptions(const QStringList& args, bool allowDetail, bool allowMonth, QTextStream& err)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return std::nullopt;
    Options options;
    options.id = args.first();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // An option given twice, one the command does not allow and one lacking its value all fall
        // through to the final else. The value is taken as it stands, even when it looks like an
        // option: in "7 --detail --all" the institution name is "--all".
        if (arg == QLatin1String("--all") && !options.all)
            options.all = true;
        else if (allowDetail && arg == QLatin1String("--detail") && i + 1 < args.size() && !options.detail)
            options.detail = args.at(++i);
        else if (allowMonth && arg == QLatin1String("--month") && i + 1 < args.size() && !options.month)
            options.month = args.at(++i);
        else
            return std::nullopt;
    }
    // The month and the all mode exclude each other, while --all together with --detail is
    // accepted.
    if (options.all && options.month)
        return std::nullopt;
    if (options.month && !monthPattern().match(*options.month).hasMatch()) {
        err << QStringLiteral("月は YYYY-MM で指定してください: ") << *options.month << '\n';
        return std::nullopt;
    }
    return options;
}

// Opens the patient as a double-click does; false after printing what stopped the opening.
bool openPatient(DrugInfoPanes& drugInfo, const QString& id, QTextStream& err)
{
    // The name comes from the local cache, so an ID that is not in it is still opened, with an
    // empty name.
    const Result<void> opened = drugInfo.panes.OpenPatient(id, cachedName(id));
    if (!opened)
        err << opened.error().message << '\n';
    return opened.ok();
}

// After the opening: --all, then --detail as the buttons and the double-click do. Exit status
// of a failure, 0 when the panes show what was asked.
int showTain(PatientPanes& panes, const Options& options, QTextStream& err)
{
    if (options.all) {
        const Result<void> shown = panes.BtnTainAllClick();
        if (!shown) {
            err << shown.error().message << '\n';
            return 1;
        }
    }
    if (options.detail) {
        // Looked up after the --all step, so the row belongs to the grid as that step left it. A
        // negative row means that no institution has this name, and it must not reach the
        // double-click.
        const int row = panes.institutionRow(*options.detail);
        if (row < 0) {
            err << kUnknownInstitution << *options.detail << '\n';
            return 1;
        }
        panes.GridInstitutionDblClick(row);
    }
    return 0;
}

int printTain(PatientPanes& panes, const Options& options, QTextStream& out, QTextStream& err)
{
    const int status = showTain(panes, options, err);
    // The report is written only on success, so a failed --all or --detail leaves standard output
    // without a partial result.
    if (status == 0)
        out << panes.tainReport();
    return status;
}

// --month or --all of the own-clinic history, after the opening.
void showSelf(PatientPanes& panes, const Options& options)
{
    // readOptions has already refused both options together, so the order of the tests hides
    // nothing. With neither, the panes stay as the opening left them.
    if (options.month)
        panes.ShowSelfMonth(*options.month);
    else if (options.all)
        panes.BtnSelfAllClick();
}

} // namespace

int runPatient(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    // The arguments are checked before DrugInfoPanes is built, so wrong usage ends the command
    // before the settings are read or a patient is opened.
    const std::optional<Options> options = readOptions(args, true, false, err);
    if (!options)
        return kCliUsageError;
    DrugInfoPanes drugInfo(ui, clock);
    if (!openPatient(drugInfo, options->id, err))
        return 1;
    return printTain(drugInfo.panes, *options, out, err);
}

int runDuplicates(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return kCliUsageError;
    DrugInfoPanes drugInfo(ui, clock);
    if (!openPatient(drugInfo, args.first(), err))
        return 1;
    out << DuplicateHint::report(drugInfo.panes.duplicateHints);
    return 0;
}

int runSelf(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    const std::optional<Options> options = readOptions(args, false, true, err);
    if (!options)
        return kCliUsageError;
    DrugInfoPanes drugInfo(ui, clock);
    if (!openPatient(drugInfo, options->id, err))
        return 1;
    showSelf(drugInfo.panes, *options);
    out << drugInfo.panes.selfReport();
    return 0;
}

int runSearch(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    if (args.size() != 2 || (args.first() != QLatin1String("--id") && args.first() != QLatin1String("--name")))
        return kCliUsageError;
    const bool byName = args.first() == QLatin1String("--name");
    // No command comes back when the search text is not usable; that counts as wrong usage, and
    // the usage line follows the message.
    const std::optional<SearchCommand> command =
        BtnSearchClick(int(byName ? SearchKind::Name : SearchKind::ChartNumber), args.at(1));
    if (!command) {
        err << QStringLiteral("検索する文字を指定してください。") << '\n';
        return kCliUsageError;
    }

    DrugInfoPanes drugInfo(ui, clock);
    // The institution code has to be in the list before either search below fills it.
    drugInfo.list.setSelfInstCd(drugInfo.settings.institutionCode);
    const PatientPanes::SearchResult result = command->kind == SearchKind::ChartNumber
        ? drugInfo.panes.SearchByChartNumber(command->text)
        : drugInfo.panes.SearchByName(command->text);
    // The outcomes are told apart in this order: a message box ends the command with no rows; an
    // error without an opened patient does the same; an error after an opening still prints the
    // rows, but no report. Each of the three exits with 1.
    if (result.message) {
        ui.messageBox(result.message->kind, result.message->text, Ui::Buttons::Ok);
        return 1;
    }
    if (result.error && !result.opened) {
        // The patient cache could not be read: nothing was listed.
        err << result.error->message << '\n';
        return 1;
    }

    const StringGrid& grid = drugInfo.list.grid();
    // Row 0 is left out, so a grid with a rowCount of 3 prints rows 1 and 2. The cell arguments
    // are the column first, then the row.
    for (int r = 1; r < grid.rowCount(); ++r)
        out << recordLine({grid.cell(0, r), grid.cell(1, r), grid.cell(2, r), grid.cell(3, r)}) << '\n';
    if (result.error) {
        err << result.error->message << '\n';
        return 1;
    }
    if (result.opened)
        out << '\n' << drugInfo.panes.tainReport();
    return 0;
}

int runPrint(const QStringList& arguments, QTextStream& err, Ui& ui, const Clock& clock,
             const NotebookPrinting& printNotebook)
{
    if (arguments.isEmpty()
        || (arguments.first() != QLatin1String("--self") && arguments.first() != QLatin1String("--tain")))
        return kCliUsageError;
    const bool self = arguments.first() == QLatin1String("--self");
    // --pdf FILE may stand anywhere after the ID; the rest are the options of self or patient.
    QStringList args = arguments.mid(1);
    std::optional<QString> pdf;
    // The scan starts after the ID. A --pdf in the place of the ID is left alone here and refused
    // by readOptions, because it begins with "--".
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) != QLatin1String("--pdf"))
            continue;
        // A second --pdf, a missing file name and an empty one are all wrong usage.
        if (pdf || i + 1 >= args.size() || args.at(i + 1).isEmpty())
            return kCliUsageError;
        pdf = args.at(i + 1);
        // Taking out the pair moves the next argument to index i, and the step back lets the loop
        // look at it. With "7 --pdf o.pdf --all", i is 1, the list becomes "7 --all", and i goes
        // to 0 and back to 1, where "--all" is read.
        args.remove(i, 2);
        --i;
    }
    // The own-clinic memo takes --month and the other one --detail, as in the self and patient
    // commands; --all works for both.
    const std::optional<Options> options = readOptions(args, !self, self, err);
    if (!options)
        return kCliUsageError;

    DrugInfoPanes drugInfo(ui, clock);
    if (!openPatient(drugInfo, options->id, err))
        return 1;
    // The memo as the window shows it, and the name its 印刷 button puts after each date line.
    QString memo;
    // Stays empty for the --tain overview; only the own-clinic memo and the detail of one
    // institution set it.
    QString institutionName;
    if (self) {
        showSelf(drugInfo.panes, *options);
        memo = drugInfo.panes.self.memoText();
        institutionName = SelfInstitutionName(drugInfo.panes.tain.FPrescList, drugInfo.list.selfInstCd());
    } else {
        const int status = showTain(drugInfo.panes, *options, err);
        if (status != 0)
            return status;
        const TainPanel& tain = drugInfo.panes.tainPanel;
        memo = tain.MemoTain;
        // Outside the detail mode the memo is not tied to one selected institution, so no name is
        // passed on.
        if (tain.FTainDetailMode)
            institutionName = tain.FSelectedInst;
    }
    memo = memoDisplayText(memo);
    // Calling an empty std::function would throw. The test comes this late so that wrong arguments
    // and a failed opening are reported first, even where printing is not available.
    if (!printNotebook) {
        err << QStringLiteral("印刷機能を読み込めませんでした。") << '\n';
        return 1;
    }
    const Result<void> printed = printNotebook(memo, institutionName, pdf);
    if (!printed) {
        err << printed.error().message << '\n';
        return 1;
    }
    return 0;
}
