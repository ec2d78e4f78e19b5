// SPDX-License-Identifier: MIT
// Runs orca-sim as a child process for a test and talks to its control endpoints.
#include "OrcaSimProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>

#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace {
size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}
} // namespace

OrcaSimProcess::OrcaSimProcess(const QString& program)
    : m_program(program)
{ }

OrcaSimProcess::~OrcaSimProcess()
{
    stop();
}

void OrcaSimProcess::setTls(const QString& caFile, const QString& clientCert, const QString& clientKey)
{
    m_caFile = caFile;
    m_clientCert = clientCert;
    m_clientKey = clientKey;
}

bool OrcaSimProcess::start(const QStringList& args, int timeoutMs)
{
    stop();
    QStringList all = args;
    if (!all.contains(QStringLiteral("--host")))
        all << QStringLiteral("--host") << QStringLiteral("127.0.0.1");
    if (!all.contains(QStringLiteral("--port")))
        all << QStringLiteral("--port") << QStringLiteral("0");
    m_https = all.contains(QStringLiteral("--tls-cert"));

    // The simulator's own messages go to the test's standard error, where a failure shows them.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_program, all);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_program, m_process.errorString());
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^orca-sim listening on (\\S+):(\\d+)$"));
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < timeoutMs) {
        if (m_process.canReadLine()
            || m_process.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed())))) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                const QRegularExpressionMatch match = ready.match(line);
                if (match.hasMatch()) {
                    m_host = match.captured(1);
                    m_port = match.captured(2).toInt();
                    return true;
                }
            }
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("orca-sim ended with exit code %1 before it listened").arg(m_process.exitCode());
            return false;
        }
    }
    m_error = QStringLiteral("orca-sim did not report readiness within %1 ms").arg(timeoutMs);
    stop();
    return false;
}

void OrcaSimProcess::stop()
{
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_port = 0;
}

void OrcaSimProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    stop();
}

QString OrcaSimProcess::rootUrl() const
{
    return QStringLiteral("%1://%2:%3/")
        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"), m_host)
        .arg(m_port);
}

QString OrcaSimProcess::baseUrl() const
{
    return rootUrl() + QStringLiteral("api/");
}

OrcaSimProcess::Reply OrcaSimProcess::control(const QByteArray& method, const QString& path, const QByteArray& body)
{
    Reply reply;
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl) {
        reply.error = QStringLiteral("curl_easy_init failed");
        return reply;
    }
    // Reset keeps the open connection, so every control call goes over the same one.
    curl_easy_reset(m_curl);
    const QByteArray url = (rootUrl() + path).toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &reply.body);
    const QByteArray ca = m_caFile.toUtf8(), cert = m_clientCert.toUtf8(), key = m_clientKey.toUtf8();
    if (!m_caFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, ca.constData());
    if (!m_clientCert.isEmpty()) {
        curl_easy_setopt(m_curl, CURLOPT_SSLCERT, cert.constData());
        curl_easy_setopt(m_curl, CURLOPT_SSLKEY, key.constData());
    }
    if (method == "POST") {
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    const CURLcode result = curl_easy_perform(m_curl);
    if (result != CURLE_OK) {
        reply.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        return reply;
    }
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

QJsonObject OrcaSimProcess::stats()
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("__sim/stats")).body).object();
}

bool OrcaSimProcess::waitUntilHeld(int count, int guardMs)
{
    QElapsedTimer guard;
    guard.start();
    for (;;) {
        if (stats().value(QStringLiteral("held")).toInt() == count)
            return true;
        if (guard.elapsed() > guardMs)
            return false;
        // Each look is a request to the simulator; a short pause keeps them from crowding it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool OrcaSimProcess::resetStats()
{
    return control("POST", QStringLiteral("__sim/reset-stats")).status == 200;
}

bool OrcaSimProcess::setFaults(const QString& rules)
{
    return control("POST", QStringLiteral("__sim/faults"), rules.toUtf8()).status == 200;
}

QJsonObject OrcaSimProcess::lastRequest()
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("__sim/last-request")).body).object();
}

QJsonArray OrcaSimProcess::requests()
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("__sim/requests")).body).array();
}
