// SPDX-License-Identifier: MIT
// Where ORCA is asked and with what: address, protocols, trust and credentials of a request.
#pragma once

#include "net/HttpClient.h"

#include <QString>

// The connection kind of [COKBN] CHCK.
enum class ConnectionKind {
    Unset,      // neither was chosen: the requests go the cloud's way
    Cloud,      // WebORCA
    OnPremises, // an ORCA server in the clinic
};

// The most an answer of ORCA may be, headers included: far beyond any list or patient record it
// sends, and a bound on what a server that never ends its answer can make the program hold.
inline constexpr qint64 kOrcaAnswerLimit = qint64(64) * 1024 * 1024;

// [COKBN] CHCK as it is read: trimmed "1" is the cloud, "2" on premises, anything else unset.
ConnectionKind connectionKindOf(const QString& chck);

// The endpoint of one request: the base URL the path is appended to, the cloud's limit to
// TLS 1.2 and 1.3, the extra CA file ([PARAMA] CAFILE), the handler of the server's request
// for a client certificate, and the user and key answered to its authentication challenge
// (both trimmed). The request layer and the settings window's connection test both ask ORCA
// through it; they differ only in the rule for an on-premises server without an address.
class OrcaEndpoint final {
public:
    // The requests of the window: an on-premises server with an address is asked on port 8000
    // of that address over plain HTTP; otherwise, also on premises without an address, `url`.
    static OrcaEndpoint forRequests(ConnectionKind kind, const QString& url, const QString& address);

    // The connection test of the values on screen: on premises, port 8000 of the trimmed
    // address even when it is empty (the test then fails for want of a host); otherwise `url`.
    static OrcaEndpoint forConnectionTest(ConnectionKind kind, const QString& url, const QString& address);

    void setCredentials(const QString& user, const QString& key);
    void setCaFile(const QString& pemPath);
    void setClientCertificateProvider(ClientCertificateProvider provider);

    const QString& baseUrl() const { return m_base; }
    QString url(const QString& path) const { return m_base + path; }
    // The URL as the log may show it: without "user:password@".
    QString loggedUrl(const QString& path) const;
    const QString& user() const { return m_user; }

    // Only an on-premises server keeps the client's protocol setting as it is.
    bool limitsTls() const { return m_kind != ConnectionKind::OnPremises; }

    // Readies the client: TLS 1.2 and 1.3 only for the cloud (a limit is never lifted again),
    // the extra CA file, the client-certificate handler.
    void prepare(HttpClient& client) const;

    // A GET of the base URL + `path` that answers the server's challenge with the credentials,
    // its answer limited to kOrcaAnswerLimit.
    HttpRequest request(const QString& path) const;

private:
    OrcaEndpoint(ConnectionKind kind, QString base);

    ConnectionKind m_kind;
    QString m_base;
    QString m_user;
    QString m_key;
    QString m_caFile;
    ClientCertificateProvider m_certificates;
};

// Restricts the client's secure protocols to TLS 1.2 and 1.3 (cloud connections).
void LimitToTls12And13(HttpClient& client);

// A URL as it may be logged: without "user:password@".
QString withoutUserInfo(const QString& url);
