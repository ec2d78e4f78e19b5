// SPDX-License-Identifier: MIT
// SendOrcaRequest against orca-sim on loopback, beside libcurl loops doing the same requests.
//
// Three loops send the same reception-list POST over one kept-alive connection:
//   BM_SendOrcaRequest     the request layer (settings read, log lines, response file)
//   BM_CurlWithFileWork    a reused libcurl handle that also writes the body to a file and
//                          appends two log lines: the work the layer cannot avoid
//   BM_CurlBare            a reused libcurl handle and nothing else
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>

namespace {

// Filled in by main from the simulator's ready line before a loop runs. It ends in "/api/" and
// kPath has no leading slash, so the two join by plain concatenation.
QString g_baseUrl;
const QString kPath = QStringLiteral("api01rv2/acceptlstv2?class=03");

QString body()
{
    return OrcaBodies::receptionList(QDate::currentDate());
}

// libcurl may deliver one response in several calls, so each piece is appended. Returning any
// number other than the bytes offered would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

void BM_SendOrcaRequest(benchmark::State& state)
{
    // The client and body are built once, outside the timed loop, so their set-up does not count
    // towards the request time.
    OrcaClient client;
    client.setUrl(g_baseUrl);
    client.setCredentials(QStringLiteral("ormaster"), QStringLiteral("demo-api-key"));
    const QString b = body();
    for (auto _ : state) {
        const Result<OrcaAnswer> answer = client.SendOrcaRequest(kPath, b);
        if (!answer) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(answer->file);
    }
}

void curlLoop(benchmark::State& state, bool fileWork)
{
    // One handle serves the whole loop because the open connection belongs to it; a new handle per
    // pass would add a connect to each request.
    CURL* h = curl_easy_init();
    const QByteArray url = (g_baseUrl + kPath).toUtf8();
    // libcurl keeps only the pointer given to CURLOPT_POSTFIELDS, so this array must outlive every
    // transfer in the loop.
    const QByteArray b = body().toUtf8();
    const QString file = installFolder() + QStringLiteral("Res_bare.txt");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=UTF-8");
    for (auto _ : state) {
        QByteArray received;
        // The reset clears the options but keeps the live connection, which is why every option is
        // set again on each pass.
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(b.size()));
        curl_easy_setopt(h, CURLOPT_USERNAME, "ormaster");
        curl_easy_setopt(h, CURLOPT_PASSWORD, "demo-api-key");
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
        long status = 0;
        // A transfer that ends in an HTTP error such as 401 still returns CURLE_OK, so the status
        // is checked separately.
        if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        if (fileWork) {
            const QString log = installFolder() + QStringLiteral("Log.txt");
            WriteLog(log, QStringLiteral("API: ") + kPath);
            WriteLog(log, QStringLiteral("ResponseCode=200"));
            // Checked once after both lines; a reported failure ends the run rather than timing
            // passes that lack the log work.
            if (takeLogFailure()) {
                state.SkipWithError("log not written");
                break;
            }
            benchmark::DoNotOptimize(
                writeFileAtomically(file, utf8WithBom(QString::fromUtf8(received)), Durability::Transient).ok());
        }
        benchmark::DoNotOptimize(received);
    }
    // Failed passes leave the loop by break, not return, so they reach this cleanup too. The list
    // is freed only now because the handle refers to it during transfers.
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
}

void BM_CurlWithFileWork(benchmark::State& state)
{
    curlLoop(state, true);
}
void BM_CurlBare(benchmark::State& state)
{
    curlLoop(state, false);
}

BENCHMARK(BM_CurlBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlWithFileWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendOrcaRequest)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the simulator process, so it is destroyed after it. A non-empty
    // BENCH_KEEP_HOME leaves the folder on disk.
    QTemporaryDir home;
    home.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP_HOME"));
    setInstallFolder(home.path());
    // On-premises without an address: the request goes to the URL as it stands.
    if (!WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("2")))
        qFatal("cannot write user.ini");

    QProcess sim;
    sim.start(QStringLiteral(ORCA_SIM_PATH),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--user"), QStringLiteral("ormaster"),
               QStringLiteral("--key"), QStringLiteral("demo-api-key")});
    QString ready;
    // The ready line can arrive in pieces, so output is gathered until a newline. Each wait lasts
    // at most 10 seconds.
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
    g_baseUrl = QStringLiteral("http://") + ready.mid(at + 13).trimmed() + QStringLiteral("/api/");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
