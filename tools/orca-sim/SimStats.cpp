// SPDX-License-Identifier: MIT
// Counters of the simulator: connections, requests per path, the requests themselves, and the
// most requests in flight and connections open at once.
#include "SimStats.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// Keeps the simulator's counters behind one mutex, which every public method and both ends of
// InFlight take, so threads serving different connections can report at once and each JSON answer
// is a consistent snapshot. A live count goes up through an InFlight object or a Connection record
// and comes down through the same one. Both remember the generation in which they counted, and
// reset() moves the generation on, so a decrement that belongs to the time before a reset is
// ignored.
void SimStats::setHistoryLimit(int requests)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_historyLimit = requests;
}

void SimStats::countConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_connections;
}

void SimStats::countRequest(Request request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests;
    // A target seen for the first time starts at 0 here. This must stay before the append, which
    // moves the request away and its target with it.
    ++m_paths[request.target];
    m_history.append(std::move(request));
    // Each call adds one entry, so removing one is enough: with a limit of 2, the third request
    // drops the first.
    if (m_history.size() > m_historyLimit)
        m_history.removeFirst();
}

SimStats::InFlight::InFlight(SimStats& stats)
    : m_stats(stats)
{
    std::lock_guard<std::mutex> lock(m_stats.m_mutex);
    m_generation = m_stats.m_generation;
    // The increment happens inside the comparison, so the maximum includes this request: 2 in
    // flight with a maximum of 2 become 3 and 3.
    m_stats.m_maxInFlight = std::max(m_stats.m_maxInFlight, ++m_stats.m_inFlight);
}

SimStats::InFlight::~InFlight()
{
    std::lock_guard<std::mutex> lock(m_stats.m_mutex);
    // After a reset the count is 0 without this request; taking it off as well would give -1.
    if (m_generation == m_stats.m_generation)
        --m_stats.m_inFlight;
}

void SimStats::useConnection(Connection& connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Further requests on a kept-alive connection change nothing. After a reset the generations
    // differ, so its next request counts it again.
    if (connection.counted && connection.generation == m_generation)
        return;
    connection.counted = true;
    connection.generation = m_generation;
    m_maxOpenConnections = std::max(m_maxOpenConnections, ++m_openConnections);
}

void SimStats::releaseConnection(Connection& connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection.counted && connection.generation == m_generation)
        --m_openConnections;
    // Makes a second release harmless: a closing connection is released with its answer and again
    // when its task ends.
    connection.counted = false;
}

void SimStats::countGathered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_gathered;
}

void SimStats::countGatherMissed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_gatherMissed;
}

void SimStats::startHolding()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_held;
}

void SimStats::stopHolding(bool clientLeft)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_held;
    if (clientLeft)
        ++m_heldClosed;
}

// Leaves m_held alone, because stopHolding() lowers it without checking the generation: a request
// held across the reset still brings it back to 0.
void SimStats::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_connections = 0;
    m_requests = 0;
    m_inFlight = 0;
    m_maxInFlight = 0;
    m_openConnections = 0;
    m_maxOpenConnections = 0;
    m_gathered = 0;
    m_gatherMissed = 0;
    m_heldClosed = 0;
    m_paths.clear();
    m_history.clear();
}

// Takes no lock: the callers already hold the mutex, which is not recursive.
QJsonObject SimStats::toJson(const Request& request)
{
    QJsonObject headers;
    for (const auto& [name, value] : request.headers) {
        const QString key = QString::fromStdString(name);
        const QString text = QString::fromStdString(value);
        // A header sent twice is shown once with its values joined, as HTTP allows.
        headers.insert(key, headers.contains(key) ? headers.value(key).toString() + QStringLiteral(", ") + text : text);
    }
    QJsonObject o;
    o.insert(QStringLiteral("method"), request.method);
    o.insert(QStringLiteral("path"), request.target);
    o.insert(QStringLiteral("headers"), headers);
    o.insert(QStringLiteral("body"), QString::fromUtf8(request.body));
    o.insert(QStringLiteral("remote_port"), request.remotePort);
    return o;
}

QByteArray SimStats::statsJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject paths;
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it)
        paths.insert(it.key(), it.value());
    QJsonObject o;
    o.insert(QStringLiteral("connections"), m_connections);
    o.insert(QStringLiteral("requests"), m_requests);
    o.insert(QStringLiteral("max_in_flight"), m_maxInFlight);
    o.insert(QStringLiteral("max_open_connections"), m_maxOpenConnections);
    o.insert(QStringLiteral("gathered"), m_gathered);
    o.insert(QStringLiteral("gather_missed"), m_gatherMissed);
    // The number waiting right now, unlike the totals and maxima around it.
    o.insert(QStringLiteral("held"), m_held);
    o.insert(QStringLiteral("held_closed"), m_heldClosed);
    o.insert(QStringLiteral("paths"), paths);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray SimStats::lastRequestJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_history.isEmpty())
        return "{}";
    return QJsonDocument(toJson(m_history.last())).toJson(QJsonDocument::Compact);
}

QByteArray SimStats::requestsJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray list;
    for (const Request& r : m_history)
        list.append(toJson(r));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
