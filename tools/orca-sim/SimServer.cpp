// SPDX-License-Identifier: MIT
// The HTTP(S) front of orca-sim: authentication, routing, faults, counters and control endpoints.
#include "SimServer.h"

#include "DemoData.h"
#include "LoopbackSockets.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QByteArray>
#include <QMap>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const char* const kXmlType = "application/xml; charset=UTF-8";

// The connection the current pool thread serves: one thread serves a connection from its
// first request to its close, so the handler finds the connection's counters here.
thread_local SimStats::Connection* t_connection = nullptr;

// cpp-httplib hands every accepted connection to its task queue exactly once, so the queue is
// where connections are counted: a client that keeps its connection alive shows one
// connection for many requests. The task ends when the connection is closed.
class CountingTaskQueue final : public httplib::TaskQueue {
public:
    CountingTaskQueue(size_t threads, SimStats& stats)
        : m_pool(threads)
        , m_stats(stats)
    { }
    void enqueue(std::function<void()> fn) override
    {
        m_stats.countConnection();
        m_pool.enqueue([this, fn = std::move(fn)] {
            SimStats::Connection connection;
            t_connection = &connection;
            fn();
            t_connection = nullptr;
            m_stats.releaseConnection(connection);
        });
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    SimStats& m_stats;
};

// The connection's socket, or -1 when it cannot be found.
int socketOf(const httplib::Request& req)
{
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    return findSocket(req.local_port, req.remote_port);
}

// Whether the client has closed (or reset) the connection: its end of the stream is already
// waiting to be read, where a client that waits for the answer has nothing more to send.
bool peerHasClosed(int fd)
{
    if (fd < 0)
        return false;
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Ends the connection with a TCP reset instead of an orderly close.
void resetSocket(int fd)
{
    if (!abortSocket(fd))
        std::fprintf(stderr, "orca-sim: reset: connection not found\n");
}

void resetConnection(const httplib::Request& req)
{
    resetSocket(socketOf(req));
}

// Called by OpenSSL when a client's hello arrives: the handshake faults of the rules.
int onClientHello(SSL* ssl, int* alert, void* arg)
{
    const FaultDecision decision = static_cast<FaultInjector*>(arg)->decideHandshake();
    if (!decision.fault)
        return SSL_CLIENT_HELLO_SUCCESS;
    if (decision.kind == FaultRule::Kind::Handshake) {
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }
    // Asks this connection for a certificate and refuses it without one; a certificate that is
    // presented is verified against the client CA (none given: every certificate is refused).
    SSL_set_verify(ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return SSL_CLIENT_HELLO_SUCCESS;
}

// A body that no XML reader accepts: the answer cut in the middle of an element, never closed.
QByteArray malformed(const QByteArray& body)
{
    QByteArray broken = body.left(body.size() / 2);
    broken += "<Api_Result type=\"string\"><</xmlio2";
    return broken;
}

std::string challenge()
{
    return "Basic realm=\"orca-sim\"";
}

} // namespace

SimServer::SimServer(const SimOptions& options, const DemoData& data)
    : m_options(options)
    , m_api(data)
{
    m_stats.setHistoryLimit(options.history);
}

SimServer::~SimServer() = default;

bool SimServer::bind(QString* error)
{
    if (!m_options.tlsCert.isEmpty()) {
        const std::string cert = m_options.tlsCert.toStdString();
        const std::string key = m_options.tlsKey.toStdString();
        const std::string clientCa = m_options.clientCa.toStdString();
        const bool clientCertOptional = m_options.clientCertOptional;
        const int maxVersion = m_options.tlsMaxVersion == QLatin1String("1.2") ? TLS1_2_VERSION : TLS1_3_VERSION;
        FaultInjector* faults = &m_faults;
        // The client-CA constructors of cpp-httplib set no session-id context, so a resumed
        // session fails; the context is set up here instead.
        auto server = std::make_unique<httplib::SSLServer>(
            [cert, key, clientCa, clientCertOptional, maxVersion, faults](SSL_CTX& ctx) {
                SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
                // Under TLS 1.2 a refused client certificate ends the handshake; under TLS 1.3 the
                // refusal arrives after it, with the client's first read.
                SSL_CTX_set_max_proto_version(&ctx, maxVersion);
                if (SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) != 1
                    || SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) != 1
                    || SSL_CTX_check_private_key(&ctx) != 1)
                    return false;
                static const unsigned char sessionContext[] = "orca-sim";
                SSL_CTX_set_session_id_context(&ctx, sessionContext, sizeof sessionContext - 1);
                SSL_CTX_set_client_hello_cb(&ctx, onClientHello, faults);
                if (!clientCa.empty()) {
                    // WebORCA cloud refuses the handshake without a client certificate of its CA
                    // (a presented certificate is always verified, also when one is optional).
                    if (SSL_CTX_load_verify_locations(&ctx, clientCa.c_str(), nullptr) != 1)
                        return false;
                    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(clientCa.c_str());
                    if (!names)
                        return false;
                    SSL_CTX_set_client_CA_list(&ctx, names);
                    SSL_CTX_set_verify(
                        &ctx, clientCertOptional ? SSL_VERIFY_PEER : SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                        nullptr);
                }
                return true;
            });
        if (!server->is_valid()) {
            *error = QStringLiteral("cannot load the TLS certificate, key or client CA");
            return false;
        }
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }

    const size_t threads = size_t(std::max(2, m_options.threads));
    m_server->new_task_queue = [this, threads] { return new CountingTaskQueue(threads, m_stats); };
    // Without SO_REUSEPORT (cpp-httplib's default sets it): a second simulator on the same
    // address and port must fail instead of silently sharing the traffic.
    m_server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // ORCA keeps connections open for further requests; the client reuses one connection for a
    // whole patient opening, and benchmarks send many thousand requests over it.
    m_server->set_keep_alive_max_count(100000);
    // Without TCP_NODELAY, a small answer waits for the client's delayed ACK (some 40 ms a request).
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_timeout(60);
    m_server->set_payload_max_length(16 * 1024 * 1024);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    m_server->Get(R"(.*)", handler);
    m_server->Post(R"(.*)", handler);

    const std::string host = m_options.host.toStdString();
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(host);
        if (m_port <= 0) {
            *error = QStringLiteral("cannot listen on %1").arg(m_options.host);
            return false;
        }
    } else {
        if (!m_server->bind_to_port(host, m_options.port)) {
            *error = QStringLiteral("cannot listen on %1:%2").arg(m_options.host).arg(m_options.port);
            return false;
        }
        m_port = m_options.port;
    }
    m_faults.setControlFile(m_options.faultsFile);
    return true;
}

bool SimServer::run()
{
    return m_server->listen_after_bind();
}

void SimServer::stop()
{
    // Held requests would keep their threads, and so the server, until their guard runs out.
    m_faults.withdrawGates();
    if (m_server)
        m_server->stop();
}

bool SimServer::authorized(const httplib::Request& req) const
{
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Basic ";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(header.substr(prefix.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray expected = m_options.user.toUtf8() + ':' + m_options.key.toUtf8();
    return *decoded == expected;
}

void SimServer::handleControl(const httplib::Request& req, httplib::Response& res)
{
    const std::string& path = req.path;
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    if (get && path == "/__sim/stats") {
        res.set_content(m_stats.statsJson().toStdString(), "application/json");
    } else if (post && path == "/__sim/reset-stats") {
        m_stats.reset();
        res.set_content("{}", "application/json");
    } else if (get && path == "/__sim/last-request") {
        res.set_content(m_stats.lastRequestJson().toStdString(), "application/json");
    } else if (get && path == "/__sim/requests") {
        res.set_content(m_stats.requestsJson().toStdString(), "application/json");
    } else if (get && path == "/__sim/faults") {
        res.set_content(m_faults.rulesText().toStdString(), "text/plain; charset=UTF-8");
    } else if (post && path == "/__sim/faults") {
        QList<FaultRule> rules;
        QString error;
        if (!FaultInjector::parseRules(QString::fromStdString(req.body), &rules, &error)) {
            res.status = 400;
            res.set_content(error.toStdString() + "\n", "text/plain; charset=UTF-8");
            return;
        }
        m_faults.setRules(rules);
        res.set_content(m_faults.rulesText().toStdString(), "text/plain; charset=UTF-8");
    } else {
        res.status = 404;
    }
}

void SimServer::handle(const httplib::Request& req, httplib::Response& res)
{
    if (req.path.rfind("/__sim/", 0) == 0) {
        handleControl(req, res);
        return;
    }

    const QString target = QString::fromStdString(req.target);
    SimStats::Request record;
    record.method = QString::fromStdString(req.method);
    record.target = target;
    for (const auto& [name, value] : req.headers) {
        // cpp-httplib adds the peer's and its own address as pseudo headers; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(name, value);
    }
    record.body = QByteArray::fromStdString(req.body);
    const QByteArray requestBody = record.body;
    record.remotePort = req.remote_port;
    m_stats.countRequest(std::move(record));
    const SimStats::InFlight inFlight(m_stats);
    SimStats::Connection unknown; // a connection not served through the task queue
    SimStats::Connection& connection = t_connection ? *t_connection : unknown;
    m_stats.useConnection(connection);
    // A connection the server ends after this answer stops counting before the answer leaves, so
    // a client that opens its next connection once it has the answer never sees both counted.
    bool closing = QByteArray::fromStdString(req.get_header_value("Connection")).trimmed().toLower() == "close";
    const auto releaseIfClosing = qScopeGuard([&] {
        if (closing || &connection == &unknown)
            m_stats.releaseConnection(connection);
    });
    if (m_options.verbose)
        std::fprintf(stderr, "orca-sim: %s %s\n", req.method.c_str(), req.target.c_str());

    const FaultDecision fault = m_faults.decide(target, requestBody);
    for (const std::shared_ptr<GatherGate>& gate : fault.gates) {
        bool held = false;
        const GatherGate::Outcome outcome = gate->hold([&] {
            held = true;
            m_stats.startHolding();
        });
        if (held)
            m_stats.stopHolding(peerHasClosed(socketOf(req)));
        switch (outcome) {
        case GatherGate::Outcome::Gathered:
            m_stats.countGathered();
            break;
        case GatherGate::Outcome::Missed:
            m_stats.countGatherMissed();
            break;
        case GatherGate::Outcome::Passed:
            break;
        }
    }
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (fault.fault && fault.kind == FaultRule::Kind::Reset) {
        m_stats.releaseConnection(connection);
        resetConnection(req);
        res.status = 500;
        return;
    }
    if (fault.fault && fault.kind == FaultRule::Kind::Status) {
        // Error statuses of ORCA come without an XML body.
        res.status = fault.status;
        if (fault.status == 401)
            res.set_header("WWW-Authenticate", challenge());
        return;
    }

    if (!authorized(req)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", challenge());
        return;
    }
    if (req.path.rfind("/api/", 0) != 0) {
        res.status = 404;
        return;
    }
    if (req.method == "POST" && !req.has_header("Content-Type")) {
        res.status = 400; // glserver refuses a POST without Content-Type
        return;
    }

    QMap<QString, QString> query;
    for (const auto& [name, value] : req.params) {
        const QString key = QString::fromStdString(name);
        if (!query.contains(key))
            query.insert(key, QString::fromStdString(value));
    }
    const OrcaAnswer answer =
        m_api.handle(QString::fromStdString(req.method), QString::fromStdString(req.path.substr(5)), query,
                     QByteArray::fromStdString(req.body));
    if (answer.status != 200) {
        res.status = answer.status;
        return;
    }
    res.set_header("X-Hybridmode", "normal");
    std::string body = answer.body.toStdString();
    if (fault.fault && fault.kind == FaultRule::Kind::Malformed)
        body = malformed(answer.body).toStdString();
    if (fault.fault && (fault.kind == FaultRule::Kind::ResetBody || fault.kind == FaultRule::Kind::Truncate))
        closing = true;
    if (fault.fault && fault.kind == FaultRule::Kind::ResetBody) {
        // Declares the whole length, sends half of it and resets the connection.
        auto shared = std::make_shared<std::string>(std::move(body));
        const int fd = socketOf(req);
        res.set_content_provider(shared->size(), kXmlType,
                                 [shared, fd](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = shared->size() / 2;
                                     if (offset < half)
                                         sink.write(shared->data() + offset, half - offset);
                                     resetSocket(fd);
                                     return false;
                                 });
        return;
    }
    if (fault.fault && fault.kind == FaultRule::Kind::Truncate) {
        // Declares the whole length, sends half of it and closes the connection.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), kXmlType, [shared](size_t offset, size_t, httplib::DataSink& sink) {
            const size_t half = shared->size() / 2;
            if (offset < half)
                sink.write(shared->data() + offset, half - offset);
            return false;
        });
        return;
    }
    res.set_content(body, kXmlType);
}
