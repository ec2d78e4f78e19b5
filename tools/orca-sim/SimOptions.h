// SPDX-License-Identifier: MIT
// The command-line settings of orca-sim.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

struct SimOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8000; // on-premises ORCA listens on 8000; 0 asks for any free port
    // Demo credentials of the simulator only; a real ORCA has its own operator ID and password.
    QString user = QStringLiteral("ormaster");
    QString key = QStringLiteral("demo-api-key");
    QString dataDir;
    QDate today;
    QString tlsCert;
    QString tlsKey;
    QString clientCa;
    // Ask for a client certificate but accept a handshake without one (with clientCa).
    bool clientCertOptional = false;
    // Highest TLS version offered: "1.2" or "1.3".
    QString tlsMaxVersion = QStringLiteral("1.3");
    QString faultsFile;
    QStringList faultRules;
    QString readyFile;
    int threads = 64;
    // The latest API requests kept for /__sim/requests.
    int history = 1000;
    bool verbose = false;
};
