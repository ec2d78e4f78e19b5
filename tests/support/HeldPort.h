// SPDX-License-Identifier: MIT
// A loopback TCP port that a test keeps to itself for as long as it lives.
#pragma once

#include <QByteArray>
#include <QString>

// A socket bound to host:port without SO_REUSEADDR, so no other socket on the machine can bind
// that address until this one is gone. Bound but not listening, it refuses every connection
// (Linux answers the SYN with a reset): a port where nobody listens that no parallel test can
// take meanwhile. A server may also listen on it (ScriptedHttpServer takes it over).
class HeldPort final {
public:
    // 127.0.0.1 and a free port the system picks.
    HeldPort();
    // host:port exactly; held() tells whether the bind succeeded.
    HeldPort(const QByteArray& host, quint16 port);
    // `port` on the first host 127.0.0.N (N from 2) where it is free: for a test that needs a
    // given port number (on-premises ORCA always listens on 8000). The whole 127.0.0.0/8 range
    // is loopback, so another test or a server on 127.0.0.1 holding that port does not stop it.
    static HeldPort onLoopbackHost(quint16 port);

    ~HeldPort();
    HeldPort(HeldPort&& other) noexcept;
    HeldPort& operator=(HeldPort&& other) noexcept;
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool held() const { return m_fd >= 0; }
    QByteArray host() const { return m_host; }
    quint16 port() const { return m_port; }
    // "http://HOST:PORT/" (or with the scheme given).
    QString url(const QString& scheme = QStringLiteral("http")) const;
    // Why the bind failed, for a test's failure message.
    QString errorText() const { return m_error; }

    // Hands the bound socket over to its new owner; this object no longer holds it.
    int releaseSocket();

private:
    int m_fd = -1;
    QByteArray m_host;
    quint16 m_port = 0;
    QString m_error;
};
