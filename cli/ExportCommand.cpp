// SPDX-License-Identifier: MIT
// export-checkups: the checkup CSV export without dialogs.
#include "ExportCommand.h"

#include "CommandTable.h"

#include "core/ActionSettings.h"
#include "core/Clock.h"
#include "export/CheckupExport.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "platform/Console.h"

#include <unistd.h>

namespace {

// A line per tenth of each stage, or one terminal line rewritten in place.
class ProgressPrinter final {
public:
    ProgressPrinter(QTextStream& err, ProgressStyle style)
        : m_err(err)
        , m_style(style)
    { }

    // Serves as the run's onProgress callback; both styles return true whether or not they print.
    bool show(const ExportProgress& p)
    {
        // The count names the patient in progress: done 0 of 50 reads (1/50).
        const QString text = p.stage == ExportProgress::Stage::Patient
            ? QStringLiteral("特定健診取得中... (%1/%2)").arg(p.done + 1).arg(p.total)
            : p.title;
        if (m_style == ProgressStyle::Terminal) {
            // Only what was asked or a whole step moves the line; a redraw per cached patient
            // would cost more than the patient.
            if (p.asks || (p.done + 1) * 100 / p.total != m_lastPercent) {
                // The carriage return goes back to the line start, and the escape sequence erases
                // what a longer earlier text left there.
                m_err << '\r' << text << "\x1b[K";
                m_err.flush();
                m_open = true;
                // With 1000 patients this is 0 for done 0 to 8 and 1 from done 9, so cached
                // patients redraw the line about once in ten calls.
                m_lastPercent = (p.done + 1) * 100 / p.total;
            }
            return true;
        }
        // No tenth equals -1, so a new stage prints its first line even at the tenth where the
        // last one ended.
        if (p.stage != m_stage) {
            m_stage = p.stage;
            m_lastTenth = -1;
        }
        // With 25 patients, done 0 to 2 give tenth 0 and done 3 gives 1 (30 / 25). A total of zero
        // must not reach the division.
        const int tenth = p.total > 0 ? p.done * 10 / p.total : 0;
        if (tenth != m_lastTenth) {
            m_lastTenth = tenth;
            m_err << text << '\n';
            m_err.flush();
        }
        return true;
    }

    // Ends the terminal line before the closing message.
    void finish()
    {
        // Only the terminal style leaves a line open; after whole lines this would add a blank
        // one.
        if (m_open)
            m_err << '\n';
        m_open = false;
    }

private:
    QTextStream& m_err;
    ProgressStyle m_style;
    ExportProgress::Stage m_stage = ExportProgress::Stage::ReceptionDay;
    int m_lastTenth = -1;
    int m_lastPercent = -1;
    bool m_open = false;
};

} // namespace

ProgressStyle progressStyleOfStderr()
{
    return ::isatty(STDERR_FILENO) ? ProgressStyle::Terminal : ProgressStyle::Lines;
}

int runExportCheckups(const QStringList& args, QTextStream& err, const Clock& clock, ProgressStyle style)
{
    QString file;
    QString mode = QStringLiteral("auto");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A trailing --mode without a value fails this test and ends as a usage error in the "--"
        // branch below. When the option is repeated, the last value counts.
        if (arg == QLatin1String("--mode") && i + 1 < args.size())
            mode = args.at(++i);
        else if (arg.startsWith(QLatin1String("--mode=")))
            mode = arg.mid(7);
        else if (arg.startsWith(QLatin1String("--")) || !file.isEmpty())
            return kCliUsageError;
        else
            file = arg;
    }
    if (file.isEmpty()
        || (mode != QLatin1String("auto") && mode != QLatin1String("diff") && mode != QLatin1String("full")))
        return kCliUsageError;

    const ActionSettings settings = ActionSettings::read();
    const ActionScope action(settings);
    OrcaClient orca;
    orca.useSettings(settings);
    orca.setClientCertificateProvider(makeClientCertificateProvider());

    CheckupExport run(orca, clock);
    // There are three outcomes: an error, false when there is no patient cache, and true, which
    // alone lets the export go on.
    const Result<bool> prepared = run.prepare();
    if (!prepared) {
        Console::printMessage(err, prepared.error().message);
        return 1;
    }
    if (!prepared.value()) {
        Console::printMessage(
            err, QStringLiteral("患者キャッシュがありません。\r\n受付一覧を読み込むと自動的に蓄積されます。"));
        return 1;
    }

    const QString refusal = run.differenceRefusal();
    if (mode == QLatin1String("diff") && !refusal.isEmpty()) {
        Console::printMessage(err, QStringLiteral("差分で取得できません。") + refusal);
        return 1;
    }
    // An empty refusal means the difference run is possible. So auto falls back to the full run on
    // a refusal, while diff has already returned above.
    const bool difference = mode != QLatin1String("full") && refusal.isEmpty();

    ProgressPrinter printer(err, style);
    // The callback holds a reference to the local printer, so it must not be called once this
    // function has returned.
    run.onProgress = [&printer](const ExportProgress& p) { return printer.show(p); };
    const Result<ExportSummary> summary = run.run(difference, file);
    // Comes before the result is checked, so that an error message starts on a fresh line as well.
    printer.finish();
    if (!summary) {
        Console::printMessage(err, summary.error().message);
        return 1;
    }
    Console::printMessage(err, summary->message);
    if (!summary->written)
        return 1;
    // A file in which every patient asked is only the old cache is no export to rely on.
    return summary->asked > 0 && summary->failed == summary->asked ? 1 : 0;
}
