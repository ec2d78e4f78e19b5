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
// of each attempt ("Connection: close" on retries, the Content-Type of a POST), and what a client
// sending requests side by side had open at once: the most API requests in flight and the most
// connections carrying API requests.
class SimStats final {
public:
    struct Request {
        QString method;
        QString target;
        std::vector<std::pair<std::string, std::string>> headers;
        QByteArray body;
        int remotePort = 0;
    };

    // One accepted connection, kept by the thread that serves it. It counts as open from its first
    // API request until it ends; control calls never make a connection count.
    struct Connection {
        bool counted = false;
        quint64 generation = 0; // the reset it was counted after
    };

    // An API request from its arrival until its answer is ready (delays included). Counts made
    // before a reset are not taken back after it.
    class InFlight final {
    public:
        explicit InFlight(SimStats& stats);
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        SimStats& m_stats;
        quint64 m_generation;
    };

    // Keeps the latest `requests` API requests (1000 unless set).
    void setHistoryLimit(int requests);

    void countConnection();
    void countRequest(Request request);
    // An API request arrived on the connection: it counts as open from now on.
    void useConnection(Connection& connection);
    // The connection ends (or will be closed after the answer under way): no longer open.
    void releaseConnection(Connection& connection);
    // A gather rule held its number of requests together, or let them go without (its guard ran
    // out, or the rule was replaced while it held some).
    void countGathered();
    void countGatherMissed();
    // A request starts or stops waiting at a gather rule; `clientLeft` when its client had
    // closed the connection by the time the request was let go (it gave up the answer).
    void startHolding();
    void stopHolding(bool clientLeft);
    // Zeroes the counters and the request history; the highest counts start again from what is
    // open or in flight after the reset (nothing counted before it).
    void reset();

    QByteArray statsJson() const;
    QByteArray lastRequestJson() const;
    QByteArray requestsJson() const;

private:
    static QJsonObject toJson(const Request& request);

    mutable std::mutex m_mutex;
    quint64 m_generation = 0;
    qint64 m_connections = 0;
    qint64 m_requests = 0;
    qint64 m_inFlight = 0;
    qint64 m_maxInFlight = 0;
    qint64 m_openConnections = 0;
    qint64 m_maxOpenConnections = 0;
    qint64 m_gathered = 0;
    qint64 m_gatherMissed = 0;
    qint64 m_held = 0;
    qint64 m_heldClosed = 0;
    QMap<QString, qint64> m_paths;
    int m_historyLimit = 1000;
    QList<Request> m_history; // the latest requests, oldest first
};
