// SPDX-License-Identifier: MIT
// The checkup CSV export of 2,000 patients against orca-sim on loopback.
//
//   BM_CurlFullRun        baseline: one reused libcurl handle sends the same 4,000 requests
//                         (patientgetv2 and onlinespecgetv2 per patient) and does the same file
//                         work: each answer to its response file, two log lines per request,
//                         the birth date and checkup dates read, and at the end the CSV and the
//                         checkup cache written and flushed to disk
//   BM_ExportFullRun      CheckupExport::run, full; x_curl is its time over the baseline's
//   BM_FullRunsInTurns    both in turns (curl, export, export, curl, ...): medians and x_curl,
//                         the figure to trust on a machine that other work shares
//   BM_ExportDifferenceRun  LASTFETCH 30 days back, 50 patients received since: the requests
//                         sent (31 reception lists, then one checkup request for each received
//                         patient, whose birth date is cached) and the time
//   BM_ExportDelayed/D/N  the full run with a delay of D ms on every answer and
//                         [PARAMA] CONNECTIONS=N: wall time, requests, connections, the most
//                         requests in flight and connections open at once, and the critical
//                         path (RequestChains.h: each patient's two requests one after another);
//                         a run longer than orca-sim's 60 s keep-alive shows one connection
//                         more, the control connection opened again to read the counters
// peak_rss_mib is the process's peak resident memory after the benchmark; run one benchmark
// per process (--benchmark_filter) to see each alone.
#include "export/CheckupExport.h"

#include "core/ActionSettings.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"
#include "platform/AtomicFile.h"

#include "RequestChains.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kPatients = 2000;
constexpr int kReceived = 50;
constexpr int kDaysBack = 30;

QString g_baseUrl;
QString g_rootUrl;
double g_curlSeconds = 0;

QString patientId(int n)
{
    return QStringLiteral("%1").arg(1000 + n, 5, 10, QLatin1Char('0'));
}

// The simulator's data: its demo clinic plus 2,000 patients with zero to three checkups, 50
// of whom came to reception in the last 30 days.
bool writeSimData(const QString& folder)
{
    const QDir demo(QStringLiteral(ORCA_SIM_DEMO_DIR));
    for (const QString& name : demo.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (name != QLatin1String("export.json") && !QFile::copy(demo.filePath(name), folder + '/' + name))
            return false;
    }
    QJsonArray patients, receptions, checkups;
    for (int n = 0; n < kPatients; ++n) {
        patients.append(QJsonObject{{"id", patientId(n)},
                                    {"name", QStringLiteral("検診　太郎%1").arg(n)},
                                    {"kana", QStringLiteral("ケンシン　タロウ")},
                                    {"birth", QDate(1940 + n % 60, 1 + n % 12, 1 + n % 28).toString(Qt::ISODate)},
                                    {"sex", QString::number(1 + n % 2)}});
        QJsonArray days;
        for (int c = 0; c < n % 4; ++c)
            days.append(40 + 365 * c + n % 200);
        if (!days.isEmpty())
            checkups.append(QJsonObject{{"patient", patientId(n)}, {"daysAgo", days}});
    }
    for (int r = 0; r < kReceived; ++r) {
        receptions.append(QJsonObject{{"daysAgo", r % kDaysBack},
                                      {"time", "09:00:00"},
                                      {"patient", patientId(r * (kPatients / kReceived))},
                                      {"department", "01"},
                                      {"physician", "10001"},
                                      {"medical", "01"}});
    }
    QFile file(folder + QStringLiteral("/export.json"));
    return file.open(QIODevice::WriteOnly)
        && file.write(
               QJsonDocument(QJsonObject{{"patients", patients}, {"receptions", receptions}, {"checkups", checkups}})
                   .toJson())
        > 0;
}

bool writePatientCache()
{
    QString text;
    for (int n = 0; n < kPatients; ++n)
        text += patientId(n) + QStringLiteral(",検診　太郎%1\r\n").arg(n);
    return writeFileAtomically(installFolder() + QStringLiteral("PatientCache.csv"), utf8WithBom(text),
                               Durability::Transient)
        .ok();
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// The values of every `<name type="string">` element of an answer.
QList<QByteArray> values(const QByteArray& answer, const QByteArray& name)
{
    QList<QByteArray> found;
    const QByteArray open = '<' + name + " type=\"string\">";
    for (qsizetype at = answer.indexOf(open); at >= 0; at = answer.indexOf(open, at)) {
        at += open.size();
        const qsizetype end = answer.indexOf('<', at);
        found.append(answer.mid(at, end - at));
    }
    return found;
}

// The control calls share one kept-alive connection, opened before any reset of the counters,
// so the connections orca-sim counts are those of the work measured.
QByteArray simControl(const QByteArray& method, const QString& path, const QByteArray& postBody = QByteArray())
{
    static CURL* const h = curl_easy_init();
    curl_easy_reset(h);
    QByteArray body;
    const QByteArray url = (g_rootUrl + path).toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(h);
    return body;
}

double peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// One full run as a bare libcurl loop with the file work the export must do too.
bool curlFullRun(CURL* h, curl_slist* headers)
{
    const QString folder = installFolder();
    const QString log = folder + QStringLiteral("Log.txt");
    const QByteArray specBody = OrcaBodies::checkups().toUtf8();
    QString csv = CheckupExport::kHeader + QStringLiteral("\r\n");
    QString cache;
    for (int n = 0; n < kPatients; ++n) {
        const QString id = patientId(n);
        QByteArray birth;
        QList<QByteArray> dates;
        for (int request = 0; request < 2; ++request) {
            const QString path = request == 0 ? OrcaPaths::patientGet(id) : OrcaPaths::onlineSpecGet;
            const QByteArray url = (g_baseUrl + path).toUtf8();
            const QByteArray body = QString(specBody).replace(QStringLiteral("XXXXX"), id).toUtf8();
            QByteArray received;
            curl_easy_reset(h);
            curl_easy_setopt(h, CURLOPT_URL, url.constData());
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_USERNAME, "ormaster");
            curl_easy_setopt(h, CURLOPT_PASSWORD, "demo-api-key");
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            if (request == 1) {
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            }
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
            long status = 0;
            if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
                || status != 200)
                return false;
            WriteLog(log, QStringLiteral("API: ") + path);
            WriteLog(log, QStringLiteral("ResponseCode=200"));
            if (takeLogFailure())
                return false;
            if (!writeFileAtomically(folder + QStringLiteral("Res_") + safeFileNamePart(path) + QStringLiteral(".txt"),
                                     utf8WithBom(QString::fromUtf8(received)), Durability::Transient))
                return false;
            if (request == 0)
                birth = values(received, "BirthDate").value(0);
            else
                dates = values(received, "EffectiveTime");
        }
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        const QString name = QStringLiteral("検診　太郎%1").arg(n);
        if (dates.isEmpty())
            csv += id + ',' + name + ',' + QString::fromUtf8(birth) + QStringLiteral(",,,\r\n");
        for (const QByteArray& d : dates)
            csv += id + ',' + name + ',' + QString::fromUtf8(birth) + ',' + QString::fromUtf8(d.left(4) + d.mid(5, 2))
                + QStringLiteral(",,\r\n");
        cache +=
            id + '\t' + QString::fromUtf8(birth) + '\t' + QString::fromUtf8(dates.join(';')) + QStringLiteral("\r\n");
    }
    return writeFileAtomically(folder + QStringLiteral("curl.csv"), utf8WithBom(csv), Durability::Durable).ok()
        && writeFileAtomically(folder + QStringLiteral("curl-cache.txt"), utf8WithBom(cache), Durability::Durable).ok();
}

void BM_CurlFullRun(benchmark::State& state)
{
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=UTF-8");
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!curlFullRun(h, headers)) {
            state.SkipWithError("request failed");
            break;
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        g_curlSeconds = times[times.size() / 2];
    }
    state.counters["peak_rss_mib"] = peakRssMib();
}

// One export as the window runs it: one action, its settings read once for the requests and
// the log; the address and the credentials are the simulator's.
struct ExportAction {
    explicit ExportAction(OrcaClient& orca)
        : settings(simulatorSettings())
        , scope(settings)
    {
        orca.useSettings(settings);
    }
    static ActionSettings simulatorSettings()
    {
        ActionSettings read = ActionSettings::read();
        read.url = g_baseUrl;
        read.apiUser = QStringLiteral("ormaster");
        read.apiKey = QStringLiteral("demo-api-key");
        return read;
    }
    const ActionSettings settings;
    const ActionScope scope;
};

// One full export of every patient as one action; false (and the benchmark skipped) when it
// did not export them all.
bool fullExportOnce(benchmark::State& state, OrcaClient& orca)
{
    const ExportAction action(orca);
    CheckupExport run(orca, Clock::system());
    if (!run.prepare().valueOr(false)) {
        state.SkipWithError("no patient cache");
        return false;
    }
    const Result<ExportSummary> summary = run.run(false, installFolder() + QStringLiteral("export.csv"));
    if (!summary || summary->failed > 0 || summary->patients != kPatients) {
        state.SkipWithError("export failed");
        return false;
    }
    return true;
}

void BM_ExportFullRun(benchmark::State& state)
{
    OrcaClient orca;
    orca.setUrl(g_baseUrl);
    orca.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    std::vector<double> times;
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        simControl("POST", QStringLiteral("__sim/reset-stats"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!fullExportOnce(state, orca))
            break;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        const QJsonObject stats = QJsonDocument::fromJson(simControl("GET", QStringLiteral("__sim/stats"))).object();
        requests = stats.value(QStringLiteral("requests")).toInt();
        state.counters["connections"] = stats.value(QStringLiteral("connections")).toInt();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
    if (!times.empty() && g_curlSeconds > 0) {
        std::sort(times.begin(), times.end());
        state.counters["x_curl"] = times[times.size() / 2] / g_curlSeconds;
    }
    state.counters["peak_rss_mib"] = peakRssMib();
}

void BM_ExportDifferenceRun(benchmark::State& state)
{
    OrcaClient orca;
    orca.setUrl(g_baseUrl);
    orca.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    const QString lastFetch = QDate::currentDate().addDays(-kDaysBack).toString(Qt::ISODate);
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteIniValue(QStringLiteral("TOKUTEI"), QStringLiteral("LASTFETCH"), lastFetch))
            state.SkipWithError("cannot write user.ini");
        simControl("POST", QStringLiteral("__sim/reset-stats"));
        state.ResumeTiming();

        const ExportAction action(orca);
        CheckupExport run(orca, Clock::system());
        if (!run.prepare().valueOr(false) || !run.differenceRefusal().isEmpty()) {
            state.SkipWithError("no difference run possible (run BM_ExportFullRun first)");
            break;
        }
        const Result<ExportSummary> summary = run.run(true, installFolder() + QStringLiteral("export.csv"));
        if (!summary || !summary->difference || summary->failed > 0) {
            state.SkipWithError("difference run failed");
            break;
        }

        state.PauseTiming();
        requests = QJsonDocument::fromJson(simControl("GET", QStringLiteral("__sim/stats")))
                       .object()
                       .value(QStringLiteral("requests"))
                       .toInt();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
    state.counters["peak_rss_mib"] = peakRssMib();
}

void BM_ExportDelayed(benchmark::State& state)
{
    const int delayMs = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    if (!WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CONNECTIONS"), QString::number(connections))) {
        state.SkipWithError("cannot write user.ini");
        return;
    }
    simControl("POST", QStringLiteral("__sim/faults"), QStringLiteral("delay * %1\n").arg(delayMs).toUtf8());
    OrcaClient orca;
    for (auto _ : state) {
        state.PauseTiming();
        simControl("POST", QStringLiteral("__sim/reset-stats"));
        state.ResumeTiming();
        if (!fullExportOnce(state, orca))
            break;
        state.PauseTiming();
        const QJsonObject stats = QJsonDocument::fromJson(simControl("GET", QStringLiteral("__sim/stats"))).object();
        state.counters["requests"] = stats.value(QStringLiteral("requests")).toInt();
        state.counters["connections"] = stats.value(QStringLiteral("connections")).toInt();
        state.counters["in_flight"] = stats.value(QStringLiteral("max_in_flight")).toInt();
        state.counters["open"] = stats.value(QStringLiteral("max_open_connections")).toInt();
        const int critical = RequestChains::listsThenPatients(
            RequestChains::read(QJsonDocument::fromJson(simControl("GET", QStringLiteral("__sim/requests"))).array()));
        state.counters["critical"] = critical;
        state.ResumeTiming();
    }
    simControl("POST", QStringLiteral("__sim/faults"), "\n");
    state.counters["peak_rss_mib"] = peakRssMib();
}

// The two full runs in turns, so that a machine shared with other work slows both alike.
void BM_FullRunsInTurns(benchmark::State& state)
{
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=UTF-8");
    OrcaClient orca;
    orca.setUrl(g_baseUrl);
    orca.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    std::vector<double> curlTimes, exportTimes;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int turn = 0; turn < 2; ++turn) {
            const bool curlTurn = (turn + round) % 2 == 0;
            const auto start = std::chrono::steady_clock::now();
            bool ok = false;
            if (curlTurn) {
                ok = curlFullRun(h, headers);
            } else {
                const ExportAction action(orca);
                CheckupExport run(orca, Clock::system());
                const Result<ExportSummary> summary = run.prepare().valueOr(false)
                    ? run.run(false, installFolder() + QStringLiteral("export.csv"))
                    : Result<ExportSummary>(Error{});
                ok = summary && summary->failed == 0;
            }
            if (!ok) {
                state.SkipWithError("run failed");
                break;
            }
            (curlTurn ? curlTimes : exportTimes)
                .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (curlTimes.empty() || exportTimes.empty())
        return;
    std::sort(curlTimes.begin(), curlTimes.end());
    std::sort(exportTimes.begin(), exportTimes.end());
    const double curl = curlTimes[curlTimes.size() / 2];
    const double exported = exportTimes[exportTimes.size() / 2];
    state.counters["curl_ms"] = curl * 1000;
    state.counters["export_ms"] = exported * 1000;
    state.counters["x_curl"] = exported / curl;
}

BENCHMARK(BM_CurlFullRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportFullRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullRunsInTurns)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportDifferenceRun)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Minutes per run with one connection and 100 ms (4,000 answers): one run each.
BENCHMARK(BM_ExportDelayed)
    ->Args({20, 1})
    ->Args({20, 4})
    ->Args({100, 1})
    ->Args({100, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QTemporaryDir data;
    home.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP_HOME"));
    setInstallFolder(home.path());
    // On-premises without an address: the request goes to the URL as it stands.
    if (!WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("2")) || !writePatientCache()
        || !writeSimData(data.path())) {
        std::fprintf(stderr, "cannot prepare the bench folders\n");
        return 1;
    }

    QProcess sim;
    sim.start(QStringLiteral(ORCA_SIM_PATH),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--user"), QStringLiteral("ormaster"),
               QStringLiteral("--key"), QStringLiteral("demo-api-key"), QStringLiteral("--data"), data.path(),
               QStringLiteral("--history"), QStringLiteral("10000")});
    QString ready;
    while (sim.waitForReadyRead(10000)) {
        ready += QString::fromUtf8(sim.readAllStandardOutput());
        if (ready.contains(QLatin1Char('\n')))
            break;
    }
    const qsizetype at = ready.indexOf(QStringLiteral("listening on "));
    if (at < 0) {
        std::fprintf(stderr, "orca-sim did not start: %s%s\n", qPrintable(ready),
                     sim.readAllStandardError().constData());
        return 1;
    }
    g_rootUrl = QStringLiteral("http://") + ready.mid(at + 13).trimmed() + QLatin1Char('/');
    g_baseUrl = g_rootUrl + QStringLiteral("api/");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
