// SPDX-License-Identifier: MIT
// Opening a patient, the own-clinic history in all mode and a reception list with its marks,
// against orca-sim on loopback with a delay on every answer as a slow ORCA server would have
// it, with [PARAMA] CONNECTIONS=1 and 4 in the same run.
//
//   BM_OpenPatient/D/N     patient 00031 (eleven institutions, twelve detail months, checkups,
//                          medical information, own-clinic months): the whole opening
//   BM_SelfAllMode/D/N     patient 00036 (forty treatment days): the 24-month own-clinic history
//   BM_ReceptionList/D/N   a day with 30 patients of the demo clinic: the list and every mark
// D is the delay per answer in milliseconds (0 shows the program's own time), N the connections.
// Counters per run: requests, connections (accepted), in_flight and open (the most requests in
// flight and connections open at once, as orca-sim saw them), critical (the longest chain of
// dependent requests, see RequestChains.h), x_delays = wall / (requests x D) (the aim with one
// connection: 1.1 at most) and x_critical = wall / (critical x D) (1 is the floor).
#include "core/ActionSettings.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/Ui.h"
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"
#include "net/HttpClient.h"
#include "orca/OrcaClient.h"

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

#include <chrono>
#include <cstdio>

namespace {

const QDate kToday(2025, 6, 18);
// The day of the benchmark's reception list: no other demo reception falls on it.
constexpr int kListDaysAgo = 40;
constexpr int kListPatients = 30;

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

class DemoDayClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(kToday, QTime::currentTime()); }
};

QString g_root; // "http://HOST:PORT/"

// The simulator's control endpoints over a connection of their own, kept alive, so the
// counters show only the connections of the work measured.
class SimControl {
public:
    QJsonObject call(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        return QJsonDocument::fromJson(raw(method, path, body)).object();
    }
    QByteArray raw(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = g_root + path;
        request.body = body;
        if (!body.isEmpty())
            request.headers = {{"Content-Type", "text/plain"}};
        const Result<HttpResponse> response = m_http.send(request);
        if (!response || response->status != 200)
            qFatal("orca-sim control %s failed", qPrintable(path));
        return response->body;
    }
    void setDelay(int ms)
    {
        call("POST", QStringLiteral("__sim/faults"), ms > 0 ? QStringLiteral("delay * %1\n").arg(ms).toUtf8() : "\n");
    }

private:
    HttpClient m_http;
};

SimControl* g_control = nullptr;

template <typename Work, typename Chain>
void measure(benchmark::State& state, Work work, Chain chain)
{
    const int delayMs = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    if (!WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CONNECTIONS"), QString::number(connections)).ok()) {
        state.SkipWithError("cannot write user.ini");
        return;
    }
    g_control->setDelay(delayMs);
    NullUi ui;
    DemoDayClock clock;
    double seconds = 0;
    qint64 requests = 0;
    qint64 accepted = 0;
    qint64 inFlight = 0;
    qint64 open = 0;
    int critical = 0;
    for (auto _ : state) {
        // A fresh client each run: its connections are all counted.
        OrcaClient orca;
        ReceptionList list(orca, ui, clock);
        PatientPanes panes(orca, list, clock);
        g_control->call("POST", QStringLiteral("__sim/reset-stats"));
        const auto start = std::chrono::steady_clock::now();
        // One action, as the window runs it: the settings read once, for the requests and the log.
        const ActionSettings settings = ActionSettings::read();
        const ActionScope action(settings);
        panes.useSettings(settings);
        work(panes, list);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QJsonObject stats = g_control->call("GET", QStringLiteral("__sim/stats"));
        requests += stats.value(QStringLiteral("requests")).toInteger();
        accepted += stats.value(QStringLiteral("connections")).toInteger();
        inFlight = std::max(inFlight, stats.value(QStringLiteral("max_in_flight")).toInteger());
        open = std::max(open, stats.value(QStringLiteral("max_open_connections")).toInteger());
        const QJsonArray history =
            QJsonDocument::fromJson(g_control->raw("GET", QStringLiteral("__sim/requests"))).array();
        critical = std::max(critical, chain(RequestChains::read(history)));
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(requests) / runs;
    state.counters["connections"] = static_cast<double>(accepted) / runs;
    state.counters["in_flight"] = static_cast<double>(inFlight);
    state.counters["open"] = static_cast<double>(open);
    state.counters["critical"] = critical;
    state.counters["wall_ms"] = seconds / runs * 1000;
    // Every case has the same counters (the CSV report needs them): 0 where there is no delay.
    const double delays = static_cast<double>(requests) * delayMs / 1000.0;
    const double criticalSeconds = critical * delayMs / 1000.0;
    state.counters["x_delays"] = delays > 0 ? seconds / delays : 0;
    state.counters["x_critical"] = criticalSeconds > 0 ? seconds / runs / criticalSeconds : 0;
    g_control->setDelay(0);
}

void BM_OpenPatient(benchmark::State& state)
{
    measure(
        state,
        [&state](PatientPanes& panes, ReceptionList&) {
            if (!panes.OpenPatient(QStringLiteral("00031"), QStringLiteral("多田　健一")).ok()
                || panes.tain.FPrescList.isEmpty())
                state.SkipWithError("the patient did not open");
        },
        RequestChains::opening);
}

void BM_SelfAllMode(benchmark::State& state)
{
    measure(
        state,
        [&state](PatientPanes& panes, ReceptionList&) {
            panes.FPatientID = QStringLiteral("00036");
            panes.BtnSelfAllClick();
            if (!panes.self.FSelfAllMode || panes.self.MemoSelf.isEmpty())
                state.SkipWithError("no own-clinic history");
        },
        RequestChains::allMode);
}

void BM_ReceptionList(benchmark::State& state)
{
    measure(
        state,
        [&state](PatientPanes&, ReceptionList& list) {
            list.setSelfInstCd(QStringLiteral("1234567"));
            list.setCurrentDate(kToday.addDays(-kListDaysAgo));
            const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList();
            if (!loaded || *loaded != ReceptionList::LoadResult::Loaded || list.patients().size() != kListPatients)
                state.SkipWithError("the list did not load");
        },
        RequestChains::listsThenPatients);
}

// Delays of 0, 20 and 100 ms per answer; one and four connections.
void delaysAndConnections(benchmark::internal::Benchmark* b)
{
    b->Args({0, 1})->Args({20, 1})->Args({20, 4})->Args({100, 1})->Args({100, 4});
}

// The demo clinic with a reception day of 30 of its patients, kListDaysAgo before today.
bool writeSimData(const QString& folder)
{
    const QDir demo(QStringLiteral(ORCA_SIM_DEMO_DIR));
    for (const QString& name : demo.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (name != QLatin1String("export.json") && !QFile::copy(demo.filePath(name), folder + '/' + name))
            return false;
    }
    QJsonArray receptions;
    for (int n = 1; n <= kListPatients; ++n)
        receptions.append(QJsonObject{{"daysAgo", kListDaysAgo},
                                      {"time", QStringLiteral("09:%1:00").arg(n, 2, 10, QLatin1Char('0'))},
                                      {"patient", QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))},
                                      {"department", "01"},
                                      {"physician", "10001"},
                                      {"medical", "01"}});
    QFile file(folder + QStringLiteral("/export.json"));
    return file.open(QIODevice::WriteOnly)
        && file.write(QJsonDocument(QJsonObject{{"receptions", receptions}}).toJson()) > 0;
}

BENCHMARK(BM_OpenPatient)->Apply(delaysAndConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SelfAllMode)->Apply(delaysAndConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReceptionList)->Apply(delaysAndConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    setInstallFolder(home.path());

    QTemporaryDir data;
    if (!writeSimData(data.path())) {
        std::fprintf(stderr, "cannot write the simulator's data\n");
        return 1;
    }
    QProcess sim;
    sim.start(QStringLiteral(ORCA_SIM_PATH),
              {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--today"), kToday.toString(Qt::ISODate), QStringLiteral("--data"), data.path(),
               QStringLiteral("--history"), QStringLiteral("10000")});
    QString ready;
    while (sim.waitForReadyRead(10000)) {
        ready += QString::fromUtf8(sim.readAllStandardOutput());
        if (ready.contains(QLatin1Char('\n')))
            break;
    }
    const qsizetype at = ready.indexOf(QStringLiteral("listening on "));
    if (at < 0) {
        std::fprintf(stderr, "orca-sim did not start: %s\n", qPrintable(ready));
        return 1;
    }
    g_root = QStringLiteral("http://") + ready.mid(at + 13).trimmed() + QLatin1Char('/');

    // The demo clinic on premises, as the window reads it from user.ini.
    const bool written = WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("1")).ok()
        && WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), g_root + QStringLiteral("api/")).ok()
        && WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIUSER"), QStringLiteral("ormaster")).ok()
        && WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("APIKEY"), QStringLiteral("demo-api-key")).ok()
        && WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("KIKANCD"), QStringLiteral("1234567")).ok();
    if (!written)
        qFatal("cannot write user.ini");

    SimControl control;
    g_control = &control;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
