// SPDX-License-Identifier: MIT
// Counters of the simulator: connections, requests per path and the requests themselves.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What a test needs to prove keep-alive (connections against requests) and to check the headers
// of each attempt ("Connection: close" on retries, the Content-Type of a POST).
class SimStats final {
public:
    struct Request {
        QString method;
        QString target;
        std::vector<std::pair<std::string, std::string>> headers;
        QByteArray body;
        int remotePort = 0;
    };

    void countConnection();
    void countRequest(Request request);
    void reset();

    QByteArray statsJson() const;
    QByteArray lastRequestJson() const;
    QByteArray requestsJson() const;

private:
    static QJsonObject toJson(const Request& request);

    mutable std::mutex m_mutex;
    qint64 m_connections = 0;
    qint64 m_requests = 0;
    QMap<QString, qint64> m_paths;
    QList<Request> m_history; // the latest requests, oldest first
};
