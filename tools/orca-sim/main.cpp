// SPDX-License-Identifier: MIT
// orca-sim: a local stand-in for an ORCA server with demo data and fault injection.
#include "DemoData.h"
#include "FaultInjector.h"
#include "LoopbackSockets.h"
#include "SimOptions.h"
#include "SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Starts the simulator from its command line and keeps it serving until SIGINT or SIGTERM. main()
// checks the options into a SimOptions, loads the demo data, binds the server and announces the
// address, and then blocks in the serve loop while a second thread waits for the stop signal. A
// value refused by main() ends with status 2 through usageError(); a failure to load, bind, write
// the ready file or serve ends with 1, and an orderly stop with 0.
int usageError(const QString& message)
{
    std::fprintf(stderr, "orca-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Stop requests arrive as signals; a thread of our own waits for them so the server is
    // stopped outside any signal handler. Blocked before any thread starts, so all inherit it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that disappears mid-answer must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);

    // Needed for the argument parser and applicationDirPath(). No Qt event loop is ever started;
    // the main thread blocks in server.run() instead.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orca-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for an ORCA server (demo data, fault injection)."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Loopback address to listen on."),
                                  QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0 = any free port)."),
                                  QStringLiteral("PORT"), QStringLiteral("8000"));
    // Has no default here, unlike host and port: the demo value comes from SimOptions and is
    // replaced only when the option is set.
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Basic user (demo: ormaster)."),
                                  QStringLiteral("U"));
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("Basic password / API key (demo: demo-api-key)."), QStringLiteral("K"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Demo data folder."), QStringLiteral("DIR"));
    const QCommandLineOption today(QStringLiteral("today"), QStringLiteral("The date taken as today."),
                                   QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("Server certificate (PEM): serve https."), QStringLiteral("PEM"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("Server key (PEM)."),
                                    QStringLiteral("PEM"));
    const QCommandLineOption clientCa(QStringLiteral("client-ca"),
                                      QStringLiteral("Demand a client certificate signed by this CA."),
                                      QStringLiteral("PEM"));
    const QCommandLineOption clientCertOptional(
        QStringLiteral("client-cert-optional"),
        QStringLiteral("With --client-ca: ask for a client certificate, but accept a handshake without one."));
    const QCommandLineOption tlsMax(QStringLiteral("tls-max"),
                                    QStringLiteral("Highest TLS version offered: 1.2 or 1.3 (default)."),
                                    QStringLiteral("VERSION"), QStringLiteral("1.3"));
    const QCommandLineOption faultsFile(QStringLiteral("faults"),
                                        QStringLiteral("Fault rules file, read before every request."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("One fault rule (repeatable)."),
                                   QStringLiteral("RULE"));
    const QCommandLineOption readyFile(QStringLiteral("ready-file"), QStringLiteral("Written once listening."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Connection threads (default 64)."),
                                     QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("Requests kept for /__sim/requests (default 1000)."),
                                     QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log every request to standard error."));
    parser.addOptions({host, port, user, key, data, today, tlsCert, tlsKey, clientCa, clientCertOptional, tlsMax,
                       faultsFile, fault, readyFile, threads, history, verbose});
    // Ends the process itself on --help or an unknown option, so the code below sees known options
    // only.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    SimOptions options;
    options.host = parser.value(host);
    // Replaced before the check, so the listening address and the ready line both show the IPv4
    // address; the name never leads to ::1 here.
    if (options.host == QLatin1String("localhost"))
        options.host = QStringLiteral("127.0.0.1");
    // The simulator serves demo data without real protection: it never listens beyond this machine.
    if (!isLoopbackAddress(options.host))
        return usageError(QStringLiteral("--host must be a loopback address, not %1").arg(options.host));
    bool ok = false;
    options.port = parser.value(port).toInt(&ok);
    // toInt() gives 0 for text that is no number, and 0 is a valid port, so only `ok` tells "abc"
    // from "0".
    if (!ok || options.port < 0 || options.port > 65535)
        return usageError(QStringLiteral("bad --port %1").arg(parser.value(port)));
    if (parser.isSet(user))
        options.user = parser.value(user);
    if (parser.isSet(key))
        options.key = parser.value(key);
    // The default folder lies beside the executable, so it does not depend on the directory the
    // program is started from.
    options.dataDir =
        parser.isSet(data) ? parser.value(data) : QCoreApplication::applicationDirPath() + QStringLiteral("/demo");
    options.today = QDate::currentDate();
    if (parser.isSet(today)) {
        options.today = QDate::fromString(parser.value(today), QStringLiteral("yyyy-MM-dd"));
        // A date that does not exist, such as 2023-02-30, is refused here as well as a wrongly
        // written one.
        if (!options.today.isValid())
            return usageError(QStringLiteral("bad --today %1").arg(parser.value(today)));
    }
    options.tlsCert = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    options.clientCa = parser.value(clientCa);
    // True when exactly one of the two is given. With neither, the server speaks plain HTTP.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        return usageError(QStringLiteral("--tls-cert and --tls-key go together"));
    // Testing the certificate alone is enough, since the check above has made sure that a key
    // comes with it.
    if (!options.clientCa.isEmpty() && options.tlsCert.isEmpty())
        return usageError(QStringLiteral("--client-ca needs --tls-cert and --tls-key"));
    options.clientCertOptional = parser.isSet(clientCertOptional);
    if (options.clientCertOptional && options.clientCa.isEmpty())
        return usageError(QStringLiteral("--client-cert-optional needs --client-ca"));
    options.tlsMaxVersion = parser.value(tlsMax);
    // SimServer::bind() compares with "1.2" and takes any other text as 1.3, so a mistyped version
    // has to be stopped here or it would quietly offer 1.3.
    if (options.tlsMaxVersion != QLatin1String("1.2") && options.tlsMaxVersion != QLatin1String("1.3"))
        return usageError(QStringLiteral("bad --tls-max %1 (1.2 or 1.3)").arg(options.tlsMaxVersion));
    options.faultsFile = parser.value(faultsFile);
    options.faultRules = parser.values(fault);
    options.readyFile = parser.value(readyFile);
    options.threads = parser.value(threads).toInt(&ok);
    // A thread stays with its connection until that closes, so this number also limits the
    // connections served at once. The lower bound of 2 matches the minimum that SimServer::bind()
    // applies.
    if (!ok || options.threads < 2 || options.threads > 1024)
        return usageError(QStringLiteral("bad --threads %1").arg(parser.value(threads)));
    options.history = parser.value(history).toInt(&ok);
    // At least 1, because the last-request answer is read from the history: with 0, each request
    // would be dropped as soon as it was added.
    if (!ok || options.history < 1 || options.history > 1000000)
        return usageError(QStringLiteral("bad --history %1").arg(parser.value(history)));
    options.verbose = parser.isSet(verbose);

    QList<FaultRule> rules;
    QString error;
    // The repeated options become one text with a rule per line, read by the same parser as a POST
    // to /__sim/faults. A bad rule thus ends the program before any data is loaded.
    if (!FaultInjector::parseRules(options.faultRules.join(QLatin1Char('\n')), &rules, &error))
        return usageError(QStringLiteral("--fault: %1").arg(error));

    DemoData demo;
    if (!demo.load(options.dataDir, options.today, &error)) {
        std::fprintf(stderr, "orca-sim: %s\n", qPrintable(error));
        return 1;
    }

    SimServer server(options, demo);
    // Set before bind(), because clients can connect from then on and the first request must
    // already meet the rules.
    server.faults().setRules(rules);
    if (!server.bind(&error)) {
        std::fprintf(stderr, "orca-sim: %s\n", qPrintable(error));
        return 1;
    }

    // Uses the server's port, not the option: with --port 0 the real number is known only after
    // bind().
    const QString ready = QStringLiteral("orca-sim listening on %1:%2").arg(options.host).arg(server.port());
    if (!options.readyFile.isEmpty()) {
        QSaveFile file(options.readyFile);
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a process
        // watching for the file never reads half a line. The chain stops at the first step that
        // fails, and a failed write is never committed.
        if (!file.open(QIODevice::WriteOnly) || file.write(ready.toUtf8() + '\n') < 0 || !file.commit()) {
            std::fprintf(stderr, "orca-sim: cannot write %s\n", qPrintable(options.readyFile));
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(ready));
    // Standard output to a pipe or file is buffered in full, so without the flush a parent process
    // waiting for this line might not get it while the server runs.
    std::fflush(stdout);

    // A stop that arrives before the server loop has started would be lost (cpp-httplib ignores
    // stop() until it runs), so it is repeated until the loop has ended. The signals stay blocked
    // in every thread: one sent before this thread waits is pending and taken by sigwait. The
    // thread is joined before the server goes: a stop() still under way when the loop ends must
    // not reach a destroyed server.
    std::atomic<bool> finished{false};
    // Holds references to `server` and `finished`, which is sound only because both outlive the
    // join below.
    std::thread stopper([&server, &finished, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Tested before the first stop(), so a stopper woken only because the loop has ended makes
        // no call at all. After a real signal it calls stop() about every 10 ms until run() has
        // returned.
        while (!finished.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // Blocks the main thread until the stopper ends the loop, or returns false when serving fails.
    const bool served = server.run();
    // Has to come before the wake-up below, so that the woken stopper already finds it true, and
    // before the join, which would otherwise wait for ever on a stopper still repeating stop().
    finished = true;
    // Wakes the stopper when the loop ended without a signal; a stopper that already took one
    // sees `finished` and ends, and the signal sent to it is dropped with the thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
