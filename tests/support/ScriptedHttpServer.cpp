// SPDX-License-Identifier: MIT
// A raw loopback HTTP server whose every answer a test scripts.
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

bool sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ScriptedHttpServer::Action ScriptedHttpServer::respond(int status, const QByteArray& body, QList<QByteArray> headers)
{
    Action a;
    a.kind = Kind::Respond;
    a.status = status;
    a.body = body;
    a.headers = std::move(headers);
    return a;
}

ScriptedHttpServer::Action ScriptedHttpServer::fault(Kind kind, int delayMs)
{
    Action a;
    a.kind = kind;
    a.delayMs = delayMs;
    return a;
}

ScriptedHttpServer::ScriptedHttpServer(const QByteArray& host, quint16 port)
    : m_host(host)
{
    m_fallback = respond(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2></xmlio2>");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    start();
}

ScriptedHttpServer::ScriptedHttpServer(HeldPort held)
    : m_host(held.host())
    , m_error(held.errorText())
{
    m_fallback = respond(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2></xmlio2>");
    m_listenFd = held.releaseSocket();
    if (m_listenFd >= 0)
        start();
}

std::unique_ptr<ScriptedHttpServer> ScriptedHttpServer::onPremises()
{
    return std::make_unique<ScriptedHttpServer>(HeldPort::onLoopbackHost(8000));
}

void ScriptedHttpServer::start()
{
    if (::listen(m_listenFd, 16) != 0) {
        m_error = QStringLiteral("cannot listen on %1").arg(QString::fromLatin1(m_host));
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread& t : m_workers) {
        if (t.joinable())
            t.join();
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(QString::fromLatin1(m_host)).arg(m_port);
}

void ScriptedHttpServer::script(std::deque<Action> actions)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(actions);
}

void ScriptedHttpServer::setFallback(Action action)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(action);
}

void ScriptedHttpServer::setHandler(std::function<Action(const Request&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

QList<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ScriptedHttpServer::Action ScriptedHttpServer::nextAction(const Request& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
    if (m_handler)
        return m_handler(request);
    if (m_script.empty())
        return m_fallback;
    Action a = m_script.front();
    m_script.pop_front();
    return a;
}

void ScriptedHttpServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int number = ++m_connections;
        m_workers.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

void ScriptedHttpServer::serve(int fd, int connectionNumber)
{
    QByteArray buffer;
    bool open = true;
    while (open && !m_stop) {
        // Read one request: headers, then Content-Length bytes of body.
        qsizetype headerEnd = -1;
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (m_stop)
                    break;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, n);
            if (static_cast<unsigned char>(buffer.at(0)) == 0x16) {
                // A TLS ClientHello on this plain server: answer as a plain server does.
                sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                open = false;
                break;
            }
        }
        if (!open || headerEnd < 0)
            break;
        Request request;
        request.connection = connectionNumber;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        buffer.remove(0, headerEnd + 4);
        while (buffer.size() < length) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, n);
        }
        if (!open)
            break;
        request.body = buffer.left(length);
        buffer.remove(0, length);

        const Action action = nextAction(request);
        if (action.hold)
            action.hold();
        if (action.delayMs > 0 && action.kind != Kind::Stall && action.kind != Kind::Hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
        switch (action.kind) {
        case Kind::Respond: {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(action.status) + ' ' + reasonOf(action.status) + "\r\n";
            for (const QByteArray& h : action.headers)
                head += h + "\r\n";
            head += "Content-Length: " + QByteArray::number(action.body.size()) + "\r\n";
            const bool close = request.headers.value("connection").toLower() == "close";
            if (close)
                head += "Connection: close\r\n";
            head += "\r\n";
            if (!sendAll(fd, head + (request.method == "HEAD" ? QByteArray() : action.body)) || close)
                open = false;
            break;
        }
        case Kind::CloseSilently:
            open = false;
            break;
        case Kind::Truncate:
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<?xml");
            open = false;
            break;
        case Kind::Reset: {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            open = false;
            break;
        }
        case Kind::Stall:
            std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
            open = false;
            break;
        case Kind::Hold: {
            std::unique_lock lock(m_stopMutex);
            m_stopped.wait(lock, [this] { return m_stop.load(); });
            open = false;
            break;
        }
        }
    }
    ::close(fd);
}
