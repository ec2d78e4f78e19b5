// SPDX-License-Identifier: MIT
// An https server on loopback that takes every request and holds its answer while it lives.
#include "HoldingTlsServer.h"

#include "TestCertificates.h"

#include <QFile>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// cpp-httplib hands each accepted connection to its task queue: counting there counts
// connections, also those whose handshake fails.
class CountingQueue final : public httplib::TaskQueue {
public:
    // The counter is only referenced and belongs to Impl, so it has to outlive the queue.
    CountingQueue(size_t threads, std::atomic<int>& connections)
        : m_pool(threads)
        , m_connections(connections)
    { }
    void enqueue(std::function<void()> fn) override
    {
        // Counted before the task is queued, so a connection counts even while all pool threads
        // are busy.
        ++m_connections;
        m_pool.enqueue(std::move(fn));
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    std::atomic<int>& m_connections;
};

} // namespace

struct HoldingTlsServer::Impl {
    // Any tlsMax other than "1.2" allows up to TLS 1.3. The callback fills in the server's
    // context, and returning false from it makes is_valid() false, which the outer constructor
    // checks.
    Impl(const QString& tlsMax, bool ask)
        : server([maxVersion = tlsMax == QLatin1String("1.2") ? TLS1_2_VERSION : TLS1_3_VERSION, ask](SSL_CTX& ctx) {
            const QByteArray folder = QFile::encodeName(TestCertificates::folder());
            const QByteArray rootCa = folder + "/root-ca.pem";
            // OpenSSL needs a session id context to resume sessions when client certificates are
            // requested. The length leaves out the final zero byte: 13 - 1 = 12.
            static const unsigned char context[] = "tolvane-test";
            if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1
                || SSL_CTX_set_max_proto_version(&ctx, maxVersion) != 1
                || SSL_CTX_use_certificate_chain_file(&ctx, (folder + "/server.pem").constData()) != 1
                || SSL_CTX_use_PrivateKey_file(&ctx, (folder + "/server.key").constData(), SSL_FILETYPE_PEM) != 1
                || SSL_CTX_set_session_id_context(&ctx, context, sizeof context - 1) != 1)
                return false;
            if (ask) {
                // This loads the root that client certificates are checked against; the list below
                // only tells the client which issuers are accepted.
                if (SSL_CTX_load_verify_locations(&ctx, rootCa.constData(), nullptr) != 1)
                    return false;
                STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(rootCa.constData());
                if (!names)
                    return false;
                // The context takes ownership of the list, so it is not freed here.
                SSL_CTX_set_client_CA_list(&ctx, names);
                // Without SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client that sends no certificate still
                // completes the handshake, but one whose certificate fails the check does not.
                SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER, nullptr);
            }
            return true;
        })
    { }

    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
    std::atomic<int> connections{0};
    // Guards `ending`, which the held requests wait for.
    std::mutex mutex;
    std::condition_variable released;
    bool ending = false;
};

HoldingTlsServer::HoldingTlsServer(const QString& tlsMax, bool askForClientCertificate)
    : d(std::make_unique<Impl>(tlsMax, askForClientCertificate))
{
    if (!d->server.is_valid())
        return;
    // A held request keeps its thread until the end: room for every attempt of a few requests.
    d->server.new_task_queue = [this] { return new CountingQueue(16, d->connections); };
    const auto hold = [this](const httplib::Request&, httplib::Response& response) {
        // The predicate covers spurious wake-ups and also a request that arrives after `ending`
        // was set, which then passes straight through.
        std::unique_lock lock(d->mutex);
        d->released.wait(lock, [this] { return d->ending; });
        response.status = 503;
    };
    // Without SO_REUSEPORT (cpp-httplib's default sets it): no other socket shares the port.
    d->server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    d->server.Get(R"(.*)", hold);
    d->server.Post(R"(.*)", hold);
    // Binding happens here and not in the thread, so the port is known once the constructor
    // returns. If it fails, no thread is started and listening() is false.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port > 0)
        d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

HoldingTlsServer::~HoldingTlsServer()
{
    {
        // Setting the flag under the lock keeps a handler from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(d->mutex);
        d->ending = true;
    }
    // This must come before the join: the listening thread shuts down its pool, which waits for
    // the held handlers.
    d->released.notify_all();
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

bool HoldingTlsServer::listening() const
{
    return d->server.is_valid() && d->port > 0;
}

QString HoldingTlsServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/api/").arg(d->port);
}

int HoldingTlsServer::connectionCount() const
{
    return d->connections.load();
}
