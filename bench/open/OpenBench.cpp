// SPDX-License-Identifier: MIT
// Opening a patient and the own-clinic history in all mode against orca-sim on loopback, with
// a delay on every answer as a slow ORCA server would have it. The baseline is the sum of the
// delays: the number of requests the work sent times the delay. Nothing may wait between
// answered requests and everything goes over one kept-alive connection, so the wall time
// should stay within a few percent of that sum.
//
//   BM_OpenPatient/D     patient 00031 (eleven institutions, twelve detail months, checkups,
//                        medical information, own-clinic months): the whole opening
//   BM_SelfAllMode/D     patient 00036 (forty treatment days): the 24-month own-clinic history
// D is the delay per answer in milliseconds (0 shows the program's own time). Counters:
// requests and connections per run, x_delays = wall time / (requests x D).
#include "core/ActionSettings.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/Ui.h"
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"
#include "net/HttpClient.h"
#include "orca/OrcaClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

const QDate kToday(2025, 6, 18);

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
        HttpRequest request;
        request.method = method;
        request.url = g_root + path;
        request.body = body;
        if (!body.isEmpty())
            request.headers = {{"Content-Type", "text/plain"}};
        const Result<HttpResponse> response = m_http.send(request);
        if (!response || response->status != 200)
            qFatal("orca-sim control %s failed", qPrintable(path));
        return QJsonDocument::fromJson(response->body).object();
    }
    void setDelay(int ms)
    {
        call("POST", QStringLiteral("__sim/faults"), ms > 0 ? QStringLiteral("delay * %1\n").arg(ms).toUtf8() : "\n");
    }

private:
    HttpClient m_http;
};

SimControl* g_control = nullptr;

template <typename Work>
void measure(benchmark::State& state, Work work)
{
    const int delayMs = static_cast<int>(state.range(0));
    g_control->setDelay(delayMs);
    NullUi ui;
    DemoDayClock clock;
    double seconds = 0;
    qint64 requests = 0;
    qint64 connections = 0;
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
        work(panes);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QJsonObject stats = g_control->call("GET", QStringLiteral("__sim/stats"));
        requests += stats.value(QStringLiteral("requests")).toInteger();
        connections += stats.value(QStringLiteral("connections")).toInteger();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(requests) / runs;
    state.counters["connections"] = static_cast<double>(connections) / runs;
    state.counters["wall_ms"] = seconds / runs * 1000;
    if (delayMs > 0)
        state.counters["x_delays"] = seconds / (static_cast<double>(requests) * delayMs / 1000.0);
    g_control->setDelay(0);
}

void BM_OpenPatient(benchmark::State& state)
{
    measure(state, [&state](PatientPanes& panes) {
        if (!panes.OpenPatient(QStringLiteral("00031"), QStringLiteral("多田　健一")).ok()
            || panes.tain.FPrescList.isEmpty())
            state.SkipWithError("the patient did not open");
    });
}

void BM_SelfAllMode(benchmark::State& state)
{
    measure(state, [&state](PatientPanes& panes) {
        panes.FPatientID = QStringLiteral("00036");
        panes.BtnSelfAllClick();
        if (!panes.self.FSelfAllMode || panes.self.MemoSelf.isEmpty())
            state.SkipWithError("no own-clinic history");
    });
}

BENCHMARK(BM_OpenPatient)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SelfAllMode)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    setInstallFolder(home.path());

    QProcess sim;
    sim.start(QStringLiteral(ORCA_SIM_PATH),
              {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--today"), kToday.toString(Qt::ISODate)});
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
