// SPDX-License-Identifier: MIT
// An https server on loopback that takes every request and holds its answer while it lives.
#pragma once

#include <QString>

#include <memory>

// Serves the test PKI's server certificate for 127.0.0.1 on a port the system picks. Every
// request is read and then held unanswered until the server is destroyed, so a client waiting
// for it ends by its own time-out, however long the machine takes to get there, and no answer
// can arrive late. With `askForClientCertificate` the handshake asks for a certificate of the
// test root (as WebORCA's optional form does) and also completes without one.
class HoldingTlsServer final {
public:
    explicit HoldingTlsServer(const QString& tlsMax = QStringLiteral("1.3"), bool askForClientCertificate = false);
    ~HoldingTlsServer();
    HoldingTlsServer(const HoldingTlsServer&) = delete;
    HoldingTlsServer& operator=(const HoldingTlsServer&) = delete;

    bool listening() const;
    // "https://127.0.0.1:PORT/api/", the base ORCA paths are appended to.
    QString baseUrl() const;
    // TCP connections accepted so far, failed handshakes included.
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
