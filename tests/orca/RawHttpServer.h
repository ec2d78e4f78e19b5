// SPDX-License-Identifier: MIT
// A loopback HTTP server whose handler writes the raw answer itself, for answers no real
// server gives: one that never ends, one that trickles, one that waits for the client to go.
#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RawHttpServer final {
public:
    // Called once per request with the connection and the request target ("/api/x?y=1"); writes
    // the answer and returns whether the connection may take another request.
    using Handler = std::function<bool(int fd, const QByteArray& target)>;

    explicit RawHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listenFd, 16) != 0
            || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
            return;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~RawHttpServer()
    {
        m_stop = true;
        if (m_listenFd >= 0)
            ::shutdown(m_listenFd, SHUT_RDWR);
        {
            const std::lock_guard lock(m_mutex);
            for (const int fd : m_open)
                ::shutdown(fd, SHUT_RDWR); // wakes a handler that waits on its connection
        }
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& worker : m_workers)
            worker.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    int requestCount() const { return m_requests.load(); }

    // Writes all of `bytes`; false once the client is gone.
    static bool sendAll(int fd, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Waits up to `ms` for the client to close its side; true when it did.
    static bool clientClosedWithin(int fd, int ms)
    {
        pollfd one{fd, POLLIN, 0};
        if (::poll(&one, 1, ms) <= 0)
            return false;
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_PEEK) <= 0;
    }

    // A complete answer with a body of its length.
    static QByteArray answer(int status, const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                ::shutdown(fd, SHUT_RDWR); // came after the destructor closed the others
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        QByteArray buffer;
        for (;;) {
            qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            while (headEnd < 0) {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return finish(fd);
                buffer.append(chunk, n);
                headEnd = buffer.indexOf("\r\n\r\n");
            }
            const QByteArray head = buffer.left(headEnd);
            buffer.remove(0, headEnd + 4);
            // A POST's body is read and dropped: only the target matters here.
            qsizetype bodyLength = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodyLength = line.mid(15).trimmed().toLongLong();
            }
            while (buffer.size() < bodyLength) {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return finish(fd);
                buffer.append(chunk, n);
            }
            buffer.remove(0, bodyLength);
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            ++m_requests;
            if (requestLine.size() < 2 || m_stop || !m_handler(fd, requestLine.at(1)))
                return finish(fd);
        }
    }

    void finish(int fd)
    {
        const std::lock_guard lock(m_mutex);
        std::erase(m_open, fd);
        ::close(fd);
    }

    Handler m_handler;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};
