// SPDX-License-Identifier: MIT
// Reading a reception list of 300 receptions into the patient list while PatientCache.csv
// holds 100,000 patients: the answer parsed, the cache read once and extended once. The
// mark requests are left out (they are network time, measured with the request layer).
//
//   BM_ReadCacheBytes        baseline: the cache file read once into memory
//   BM_ReadCacheLines        baseline: the cache file read once as UTF-8 text lines
//   BM_ParseList_AllKnown    every patient of the list is in the cache: nothing is written
//   BM_ParseList_TenNew      ten patients are new: the file is replaced once (fsync included)
//   BM_CacheMergeOnly_AllKnown  the cache part of BM_ParseList_AllKnown alone
//   BM_ParseList_ReadPerRecord  for comparison: the cache read as lines once per reception
//                            record, as a per-record add would do
// The list benchmarks report their time as multiples of both baselines (x_read_bytes,
// x_read_lines), each measured beside them in the same process.
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "druginfo/PatientCacheFile.h"
#include "druginfo/ReceptionList.h"
#include "orca/OrcaClient.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The cached patients have the numbers 1 to 100000. Numbers above that stand for patients who are
// new to the cache.
constexpr int kCachePatients = 100000;
constexpr int kReceptions = 300;

// Answers every call at once with a fixed value, so no dialog can hold up a measurement: message
// boxes return Ok, file choices come back empty and the password prompt gives no value.
class NullUi final : public Ui {
public:
    Answer messageBox(MessageKind, const QString&, Buttons) override { return Answer::Ok; }
    QString openFileName(const QString&, const QStringList&) override { return {}; }
    QString saveFileName(const QString&, const QStringList&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordPrompt(const QString&, const QString&) override { return std::nullopt; }
    void setBusy(bool) override { }
    void setClipboardText(const QString&) override { }
    bool shellOpen(const QString&) override { return false; }
    bool shellExecute(const QString&, const QString&, const QString&) override { return false; }
};

// Five digits is a minimum width, not a limit: 42 becomes "00042", while 100000 keeps its six
// digits.
QString patientId(int n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The cache file and the answers both take their names from here, so a known patient has the same
// name in both.
QString patientName(int n)
{
    return QStringLiteral("患者　テスト%1").arg(n);
}

// Builds the UTF-8 file with a byte order mark and one "id,name" line per patient. The last line
// ends in CRLF too, so splitting the text at CRLF yields an empty last element.
QByteArray cacheFile()
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (int i = 1; i <= kCachePatients; ++i)
        bytes += (patientId(i) + QLatin1Char(',') + patientName(i) + QStringLiteral("\r\n")).toUtf8();
    return bytes;
}

// A reception answer in ORCA's layout: one element per line, LF, no final newline. Patients
// `firstNew`.. are not in the cache yet; the others are spread over the whole cache.
QByteArray receptionAnswer(int newPatients)
{
    QString out =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<acceptlstres type=\"record\">\n"
                       "<Information_Date type=\"string\">2025-06-18</Information_Date>\n"
                       "<Api_Result type=\"string\">00</Api_Result>\n"
                       "<Acceptance_Date type=\"string\">2025-06-18</Acceptance_Date>\n"
                       "<Acceptlst_Information type=\"array\">\n");
    for (int r = 0; r < kReceptions; ++r) {
        // Known patients come first and the new ones last. The step of 331 spreads the known ones:
        // r = 0, 1, 2 give 1, 332, 663, and r = 299 gives 98970, so the modulo never wraps and no
        // patient repeats. With ten new patients, r = 290 to 299 give 100291 to 100300, all beyond
        // the cache.
        const int n = r < kReceptions - newPatients ? 1 + (r * 331) % kCachePatients : kCachePatients + 1 + r;
        // %1 stands in two places, so the acceptance id and the display order number are the same.
        // The three values go into one arg() call, which replaces them together and leaves any
        // percent sign inside a value alone.
        out +=
            QStringLiteral("<Acceptlst_Information_child type=\"record\">\n"
                           "<Acceptance_Time type=\"string\">09:00:00</Acceptance_Time>\n"
                           "<Acceptance_Id type=\"string\">%1</Acceptance_Id>\n"
                           "<Department_Code type=\"string\">01</Department_Code>\n"
                           "<Department_WholeName type=\"string\">内科</Department_WholeName>\n"
                           "<Physician_Code type=\"string\">10001</Physician_Code>\n"
                           "<Physician_WholeName type=\"string\">青葉　一郎</Physician_WholeName>\n"
                           "<Medical_Information type=\"string\">01</Medical_Information>\n"
                           "<Account_Time type=\"string\">10:00:00</Account_Time>\n"
                           "<Patient_Information type=\"record\">\n"
                           "<Patient_ID type=\"string\">%2</Patient_ID>\n"
                           "<WholeName type=\"string\">%3</WholeName>\n"
                           "<WholeName_inKana type=\"string\">カンジャ　テスト</WholeName_inKana>\n"
                           "<BirthDate type=\"string\">1960-01-01</BirthDate>\n"
                           "<Sex type=\"string\">1</Sex>\n"
                           "</Patient_Information>\n"
                           "<HealthInsurance_Information type=\"record\">\n"
                           "<Insurance_Combination_Number type=\"string\">0001</Insurance_Combination_Number>\n"
                           "<InsuranceProvider_Class type=\"string\">060</InsuranceProvider_Class>\n"
                           "<InsuranceProvider_Number type=\"string\">138057</InsuranceProvider_Number>\n"
                           "<InsuranceProvider_WholeName type=\"string\">国保</InsuranceProvider_WholeName>\n"
                           "<HealthInsuredPerson_Symbol type=\"string\">０１</HealthInsuredPerson_Symbol>\n"
                           "<HealthInsuredPerson_Number type=\"string\">１２３４５６７</HealthInsuredPerson_Number>\n"
                           "<Certificate_StartDate type=\"string\">2025-01-01</Certificate_StartDate>\n"
                           "<Certificate_ExpiredDate type=\"string\">9999-12-31</Certificate_ExpiredDate>\n"
                           "</HealthInsurance_Information>\n"
                           "<Display_Order type=\"record\">\n"
                           "<Display_Order_Number type=\"string\">%1</Display_Order_Number>\n"
                           "</Display_Order>\n"
                           "</Acceptlst_Information_child>\n")
                .arg(patientId(r + 1), patientId(n), patientName(n));
    }
    out += QStringLiteral("</Acceptlst_Information>\n</acceptlstres>\n</xmlio2>");
    return utf8WithBom(out);
}

// Data shared by the benchmarks, owned by main. The cache member holds the original bytes for
// restoring the file, while allKnown and tenNew are paths of answer files, not their contents. The
// folder is declared first, so it is removed last.
struct Fixture {
    QTemporaryDir dir;
    QByteArray cache;
    QString cachePath;
    QString allKnown;
    QString tenNew;
    double readBytesSeconds = 0;
    double readLinesSeconds = 0;
};

// Points at the local fixture in main. It is set after the baselines are measured and before any
// benchmark runs, and the benchmarks use it without a null check.
Fixture* g_fixture = nullptr;

// A failed write ends the program, because figures taken with a missing or outdated file would
// mean nothing.
void writeOrDie(const QString& path, const QByteArray& bytes)
{
    const Result<void> written = writeFileAtomically(path, bytes, Durability::Transient);
    if (!written)
        qFatal("%s", qPrintable(written.error().message));
}

// A failed read gives the bytes of a default value instead of an error, so callers cannot tell it
// from an empty file.
QByteArray readBytes(const QString& path)
{
    return readWholeFile(path).valueOr({}).bytes;
}

// What reading the file "as UTF-8 lines" costs once.
qsizetype readLines(const QString& path)
{
    const QString text = decodeUtf8(readWholeFile(path).valueOr({}).bytes);
    return text.split(QStringLiteral("\r\n")).size();
}

// Takes the median of wall-clock times, so a few slow runs do not move the result. With the
// default 31 runs it is element 15 of the sorted times, with 15 on either side. An even count
// would give the upper of the two middle values, and runs must be at least 1.
template <typename F>
double medianSeconds(F work, int runs = 31)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Expects seconds for one iteration, not the total. An iteration of 6 ms against a baseline of 2
// ms is reported as 3.
void reportRatios(benchmark::State& state, double secondsPerIteration)
{
    state.counters["x_read_bytes"] = secondsPerIteration / g_fixture->readBytesSeconds;
    state.counters["x_read_lines"] = secondsPerIteration / g_fixture->readLinesSeconds;
}

void BM_ReadCacheBytes(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readBytes(g_fixture->cachePath));
    // Shows the median that main measured, which is the divisor of the ratios, beside the
    // benchmark's own time for the same work.
    state.counters["baseline_ms"] = g_fixture->readBytesSeconds * 1000;
}

void BM_ReadCacheLines(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readLines(g_fixture->cachePath));
    state.counters["baseline_ms"] = g_fixture->readLinesSeconds * 1000;
}

// Parses the same answer file in each iteration and keeps its own time, because the ratios need
// seconds inside the function. With restoreCache the cache file is put back before each parse.
void parseLoop(benchmark::State& state, const QString& answer, bool restoreCache)
{
    OrcaClient orca;
    NullUi ui;
    // One list serves all iterations, so each parse has to replace the rows of the one before.
    ReceptionList list(orca, ui, Clock::system());
    double total = 0;
    for (auto _ : state) {
        if (restoreCache) {
            state.PauseTiming();
            // A parse with new patients extends the file. Without this step the second iteration
            // would find all ten already there and measure the case with nothing to write. The
            // pause keeps the write out of the library's time, and the clock below starts only
            // afterwards.
            writeOrDie(g_fixture->cachePath, g_fixture->cache);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        // Parsing can fail in two ways, with an error or with a successful result holding false.
        // Neither counts as a measured run.
        if (const Result<bool> parsed = list.ParseReceptionList(answer); !parsed || !parsed.value()) {
            state.SkipWithError("answer missing");
            break;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(list.grid().rowCount());
    }
    // The grid has one row more than the receptions, so 301 here. As the check follows many parses
    // into one list, it would also catch rows piling up.
    if (list.grid().rowCount() != kReceptions + 1)
        state.SkipWithError("wrong row count");
    reportRatios(state, total / static_cast<double>(state.iterations()));
}

void BM_ParseList_AllKnown(benchmark::State& state)
{
    // No restore is needed, because a list of known patients leaves the file unchanged.
    parseLoop(state, g_fixture->allKnown, false);
}

void BM_ParseList_TenNew(benchmark::State& state)
{
    // Each iteration must start from the original 100,000 patients, hence the restore.
    parseLoop(state, g_fixture->tenNew, true);
}

// The cache part alone: 300 known patients looked up in one read of the file.
void BM_CacheMergeOnly_AllKnown(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new object in each iteration, inside the timed part, so that the cost of reading the
        // file is counted every time and nothing carries over.
        PatientCacheFile cache(g_fixture->cachePath);
        for (int r = 0; r < kReceptions; ++r) {
            // The same formula as in receptionAnswer without new patients. Keep the two in step,
            // or this no longer measures the cache part of that benchmark.
            const int n = 1 + (r * 331) % kCachePatients;
            cache.add(patientId(n), patientName(n));
        }
        benchmark::DoNotOptimize(cache.commit().valueOr(-1));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reportRatios(state, total / static_cast<double>(state.iterations()));
}

// The cache read as lines and searched once per reception record (no write: all known).
void BM_ParseList_ReadPerRecord(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < kReceptions; ++r) {
            const QString id = patientId(1 + (r * 331) % kCachePatients);
            // Reading, decoding and splitting stay inside the record loop on purpose: one
            // iteration does this 300 times, which is the cost being compared.
            const QStringList lines =
                decodeUtf8(readWholeFile(g_fixture->cachePath).valueOr({}).bytes).split(QStringLiteral("\r\n"));
            bool found = false;
            for (const QString& line : lines) {
                // section() returns the whole line when there is no comma, so the second test
                // keeps a line without a name field, such as the empty last one, from counting as
                // a match.
                if (line.section(QLatin1Char(','), 0, 0) == id && line.contains(QLatin1Char(','))) {
                    found = true;
                    // The search stops at the match, so its length grows with the patient number,
                    // up to nearly 99,000 lines for the last record. The read and split above
                    // cover the whole file either way.
                    break;
                }
            }
            benchmark::DoNotOptimize(found);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reportRatios(state, total / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ReadCacheBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCacheLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseList_AllKnown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseList_TenNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheMergeOnly_AllKnown)->Unit(benchmark::kMillisecond);
// The count is fixed at two because each iteration reads the whole file 300 times, which already
// makes 600 reads.
BENCHMARK(BM_ParseList_ReadPerRecord)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

// The order matters: the folder comes first, then the cache and answer files, then the baselines,
// then g_fixture, and only then the benchmarks, which rely on all of these.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Fixture fixture;
    if (!fixture.dir.isValid())
        qFatal("no temporary folder");
    // Set before PatientCachePath() is called, so that the list's cache file is the one in the
    // temporary folder.
    setInstallFolder(fixture.dir.path());
    fixture.cache = cacheFile();
    fixture.cachePath = ReceptionList::PatientCachePath();
    writeOrDie(fixture.cachePath, fixture.cache);
    fixture.allKnown = fixture.dir.filePath(QStringLiteral("Res_all_known.txt"));
    fixture.tenNew = fixture.dir.filePath(QStringLiteral("Res_ten_new.txt"));
    writeOrDie(fixture.allKnown, receptionAnswer(0));
    writeOrDie(fixture.tenNew, receptionAnswer(10));
    // Warm the page cache, then measure the baselines the ratios refer to.
    readBytes(fixture.cachePath);
    // Both baselines are measured while the file still holds exactly the original patients, before
    // any benchmark can extend it.
    fixture.readBytesSeconds = medianSeconds([&] { benchmark::DoNotOptimize(readBytes(fixture.cachePath)); });
    fixture.readLinesSeconds = medianSeconds([&] { benchmark::DoNotOptimize(readLines(fixture.cachePath)); });
    g_fixture = &fixture;

    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistyped or
    // unsupported option and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
