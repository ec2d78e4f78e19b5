// SPDX-License-Identifier: MIT
// A loopback TCP port that a test keeps to itself for as long as it lives.
#include "HeldPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

// Binds a TCP socket to an IPv4 address and keeps its descriptor, where -1 means that no port is
// held. The constructor with host and port does the work; the default one delegates to it with
// port 0, and onLoopbackHost tries it on one address after another. Moving, releaseSocket and the
// destructor pass the descriptor on or close it, so at most one object owns it. A failed bind does
// not throw but leaves its reason in m_error.
HeldPort::HeldPort()
    : HeldPort("127.0.0.1", 0)
{ }

HeldPort::HeldPort(const QByteArray& host, quint16 port)
    : m_host(host)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.constData(), &addr.sin_addr) != 1) {
        m_error = QStringLiteral("not an IPv4 address: %1").arg(QString::fromLatin1(host));
        return;
    }
    // No SO_REUSEADDR: with it another socket that also sets it could bind the same address
    // while this one is not listening.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The message is built before close(), which may overwrite errno.
        m_error = QStringLiteral("cannot bind %1:%2: %3")
                      .arg(QString::fromLatin1(host))
                      .arg(port)
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    // With port 0 the system chooses the number at bind, so the real one has to be read back.
    socklen_t length = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
}

HeldPort HeldPort::onLoopbackHost(quint16 port)
{
    QString firstError;
    for (int n = 2;; ++n) {
        HeldPort candidate(QByteArray("127.0.0.") + QByteArray::number(n), port);
        if (candidate.held())
            return candidate;
        if (firstError.isEmpty())
            firstError = candidate.errorText();
        // The last candidate is returned unheld, so the caller has to check held().
        if (n == 254) {
            candidate.m_error = QStringLiteral("port %1 is taken on every host 127.0.0.2 to 127.0.0.254 (%2)")
                                    .arg(port)
                                    .arg(firstError);
            return candidate;
        }
    }
}

HeldPort::~HeldPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldPort::HeldPort(HeldPort&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_host(std::move(other.m_host))
    , m_port(other.m_port)
    , m_error(std::move(other.m_error))
{ }

HeldPort& HeldPort::operator=(HeldPort&& other) noexcept
{
    // Without this test a self-move would close the socket it is meant to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_host = std::move(other.m_host);
        m_port = other.m_port;
        m_error = std::move(other.m_error);
    }
    return *this;
}

QString HeldPort::url(const QString& scheme) const
{
    return QStringLiteral("%1://%2:%3/").arg(scheme, QString::fromLatin1(m_host)).arg(m_port);
}

// The caller must close the descriptor from here on; host(), port() and url() keep their values.
int HeldPort::releaseSocket()
{
    return std::exchange(m_fd, -1);
}
