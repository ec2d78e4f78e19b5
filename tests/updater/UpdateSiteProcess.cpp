// SPDX-License-Identifier: MIT
// Runs update-site as a child process for a test, serving a folder of its own.
#include "UpdateSiteProcess.h"

#include "TestCertificates.h"

#include "net/HttpClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

// Files go into a root folder on disk, the child is started on a free port, and the port read from
// its output completes the address that site() gives out. Faults, the Last-Modified text and the
// request log travel over HTTP to paths under /__site/, through control(), so these need a started
// process. putFile() only writes to disk and works before or after the start.
UpdateSiteProcess::UpdateSiteProcess() = default;

UpdateSiteProcess::~UpdateSiteProcess()
{
    // Waiting after the kill reaps the child, so that QProcess is not destroyed while it still
    // runs.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void UpdateSiteProcess::putFile(const QString& relativePath, const QByteArray& bytes)
{
    const QString path = m_root.path() + QLatin1Char('/') + relativePath;
    // QFile does not create missing parent folders, so a path such as "update/UList" needs
    // "update" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool UpdateSiteProcess::start(const QStringList& extraArguments)
{
    QDir().mkpath(m_root.path() + QStringLiteral("/update"));
    QDir().mkpath(m_root.path() + QStringLiteral("/data"));
    // Port 0 lets the system pick a free port, so sites can run side by side; the real number
    // comes from the ready line.
    QStringList arguments{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QStringLiteral("0"),      QStringLiteral("--root"),    m_root.path()};
    arguments += extraArguments;
    // Only stderr is forwarded to the test's own; stdout stays readable here for the ready line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(UPDATE_SITE_PATH), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression ready(QStringLiteral("update-site listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    // The 15 seconds cover all reads together, as each wait gets only what remains. A child that
    // exits early ends the wait at once.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    return false;
}

bool UpdateSiteProcess::startHttps()
{
    // Makes site() build an https address and control() load the test root certificate.
    m_https = true;
    return start({QStringLiteral("--tls-cert"), TestCertificates::path(QStringLiteral("server.pem")),
                  QStringLiteral("--tls-key"), TestCertificates::path(QStringLiteral("server.key"))});
}

QString UpdateSiteProcess::site() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QByteArray UpdateSiteProcess::control(const QByteArray& method, const QString& path, const QByteArray& body, bool* ok)
{
    HttpClient client;
    if (m_https)
        client.setExtraCaFile(TestCertificates::path(QStringLiteral("root-ca.pem")));
    HttpRequest request;
    request.method = method;
    request.url = site() + path;
    request.body = body;
    const Result<HttpResponse> response = client.send(request);
    *ok = response && response->status == 200;
    // Say why a control request failed: the test's own assertion only sees "false".
    if (!response)
        std::fprintf(stderr, "update-site control %s %s: %s\n", method.constData(), qPrintable(path),
                     qPrintable(response.error().message));
    else if (response->status != 200)
        std::fprintf(stderr, "update-site control %s %s: status %d: %s\n", method.constData(), qPrintable(path),
                     int(response->status), response->body.constData());
    // The body is returned for any status; only *ok tells whether it was 200.
    return response ? response->body : QByteArray();
}

bool UpdateSiteProcess::setFaults(const QString& rules)
{
    bool ok = false;
    control("POST", QStringLiteral("/__site/faults"), rules.toUtf8(), &ok);
    return ok;
}

bool UpdateSiteProcess::setLastModified(const QString& text)
{
    bool ok = false;
    control("POST", QStringLiteral("/__site/last-modified"), text.toUtf8(), &ok);
    return ok;
}

QStringList UpdateSiteProcess::requests()
{
    // An empty list can mean no requests or no answer; stderr tells them apart.
    bool ok = false;
    const QByteArray text = control("GET", QStringLiteral("/__site/requests"), QByteArray(), &ok);
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
