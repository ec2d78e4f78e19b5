// SPDX-License-Identifier: MIT
// Runs update-site as a child process for a test, serving a folder of its own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class UpdateSiteProcess final {
public:
    UpdateSiteProcess();
    ~UpdateSiteProcess();
    UpdateSiteProcess(const UpdateSiteProcess&) = delete;
    UpdateSiteProcess& operator=(const UpdateSiteProcess&) = delete;

    // Files of the site: "update/UList", "update/Tolvane.exe", "data/Setup.exe".
    void putFile(const QString& relativePath, const QByteArray& bytes);

    // Starts it on 127.0.0.1 with an ephemeral port and waits for its "listening" line.
    bool start(const QStringList& extraArguments = {});
    // The same over https, with the test PKI's server certificate (the root is root-ca.pem of
    // TestCertificates).
    bool startHttps();
    // scheme://host:port, the [UPDATE] SITE of the tests.
    QString site() const;

    // Replaces the fault rules (one a line); the Last-Modified text of every file.
    bool setFaults(const QString& rules);
    bool setLastModified(const QString& text);
    // "METHOD PATH STATUS" a line, in the order the requests arrived.
    QStringList requests();

private:
    QByteArray control(const QByteArray& method, const QString& path, const QByteArray& body, bool* ok);

    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    bool m_https = false;
};
