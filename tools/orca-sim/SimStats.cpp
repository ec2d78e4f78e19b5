// SPDX-License-Identifier: MIT
// Counters of the simulator: connections, requests per path and the requests themselves.
#include "SimStats.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Enough for every request of a patient opening or a test; older ones are dropped.
constexpr int kHistoryLimit = 1000;
} // namespace

void SimStats::countConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_connections;
}

void SimStats::countRequest(Request request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests;
    ++m_paths[request.target];
    m_history.append(std::move(request));
    if (m_history.size() > kHistoryLimit)
        m_history.removeFirst();
}

void SimStats::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections = 0;
    m_requests = 0;
    m_paths.clear();
    m_history.clear();
}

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
