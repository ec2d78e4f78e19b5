// SPDX-License-Identifier: MIT
// Runs orca-sim as a child process for a test and talks to its control endpoints.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

typedef void CURL;

// Starts the simulator on 127.0.0.1 with an ephemeral port (unless the arguments name others),
// waits for its "orca-sim listening on HOST:PORT" line (no sleeps), and stops it when destroyed.
// Control calls share one kept-alive connection, so after resetStats() the simulator's connection
// counter shows only the connections of the code under test.
class OrcaSimProcess final {
public:
    struct Reply {
        long status = 0; // 0 when no HTTP answer arrived
        QByteArray body;
        QString error; // transport error text, empty on an answer
    };

    explicit OrcaSimProcess(const QString& program);
    ~OrcaSimProcess();
    OrcaSimProcess(const OrcaSimProcess&) = delete;
    OrcaSimProcess& operator=(const OrcaSimProcess&) = delete;

    // For an https simulator: the CA that signed its certificate and, when it demands one, the
    // client certificate and key the control connection presents. Call before start().
    void setTls(const QString& caFile, const QString& clientCert = QString(), const QString& clientKey = QString());

    // Adds "--host 127.0.0.1 --port 0" unless args name a host or port. Returns false (and
    // keeps the reason in errorText()) when the simulator ends or stays silent for timeoutMs.
    bool start(const QStringList& args = {}, int timeoutMs = 15000);
    void stop();
    // Ends the simulator at once (SIGKILL), for a test that leaves an answer held by a delay
    // rule: stop() lets the simulator finish its answers first.
    void kill();

    QString host() const { return m_host; }
    int port() const { return m_port; }
    // "http://HOST:PORT/api/" (https with --tls-cert): the base that ORCA paths are appended to.
    QString baseUrl() const;
    // "http://HOST:PORT/": the server root, where the control endpoints live.
    QString rootUrl() const;
    QString errorText() const { return m_error; }

    QJsonObject stats();
    bool resetStats();
    // Waits until exactly `count` requests wait at gather rules (stats "held"); false when that
    // has not happened within the hang guard. Not for use while another thread calls the
    // simulator's control endpoints.
    bool waitUntilHeld(int count, int guardMs = 60000);
    // Replaces the simulator's fault rules (one rule per line; empty text clears them).
    bool setFaults(const QString& rules);
    QJsonObject lastRequest();
    QJsonArray requests();

    Reply control(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray());

private:
    QString m_program;
    QProcess m_process;
    QString m_host = QStringLiteral("127.0.0.1");
    int m_port = 0;
    bool m_https = false;
    QString m_caFile;
    QString m_clientCert;
    QString m_clientKey;
    QString m_error;
    CURL* m_curl = nullptr;
};
