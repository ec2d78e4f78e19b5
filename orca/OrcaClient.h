// SPDX-License-Identifier: MIT
// The ORCA request layer: endpoint choice, authentication, retries, response files.
#pragma once

#include "HttpClient.h"

#include <QString>
#include <QtGlobal>

#include <functional>

// The request templates, sent exactly as they stand after their placeholders are filled.
namespace OrcaTemplates {
extern const QString acceptlstreq;
extern const QString medicalgetreq;
extern const QString onlinedruggetreq;
extern const QString onlinemedgetreq;
extern const QString onlinespecgetreq;
} // namespace OrcaTemplates

// The ORCA connection of one window. Requests go through one HTTP client that lives as long
// as the window; the answer of an HTTP 200 lands in a response file the caller reads.
class OrcaClient {
public:
    OrcaClient();
    virtual ~OrcaClient();
    Q_DISABLE_COPY_MOVE(OrcaClient)

    // Base URL and credentials, as the window holds them (reloaded from user.ini by the window).
    QString stURL;
    QString stAPIUSER;
    QString stAPIKEY;

    // Reloads stURL, stAPIUSER and stAPIKEY from the settings file (the key decrypted).
    void loadSettings();

    // One request with up to three attempts; the full name of the response file, or the
    // empty text when there is no usable answer. Never throws.
    virtual QString SendOrcaRequest(const QString& path, const QString& body);

    // Fills `placeholder` with the patient ID and sends; on "no such patient" retries with
    // the ID zero-padded to 4, 5, 6 and 7 digits. Never throws.
    virtual QString SendOrcaTemplate(const QString& path, const QString& templ,
                                     const QString& placeholder, const QString& rawPatientId);

    // The response file a path is saved to (installation folder + "Res_" + safe path + ".txt").
    static QString ResponseFile(const QString& path);

    HttpClient& httpClient() { return m_http; }

    // The handler of the client-certificate request (set by the window).
    void setClientCertificateProvider(ClientCertificateProvider provider);

    // The wait between attempts (200 ms; tests may shorten it).
    int retryWaitMs = 200;

protected:
    QString FAuthUser;
    QString FAuthPass;

private:
    HttpClient m_http;
};

// Reading one answer line: the value between the opening and the closing tag, trimmed, with
// XML character references decoded (ORCA escapes &, < and >).
QString ExtractTagValue(const QString& line, const QString& tagName);

// The Windows HTTP error number of a transport error message: the digits right after the
// first "(" when a ")" follows them; otherwise 0.
int ParseWinHttpErrorCode(const QString& message);

// The advice shown for a transport error (CR LF between lines).
QString WinHttpErrorMessage(const QString& message);

// The log line of that advice: "Hint: " and the advice with its line breaks as " / ".
QString HintLine(const QString& message);

// Restricts the client's secure protocols to TLS 1.2 and 1.3 (cloud connections).
void LimitToTls12And13(HttpClient& client);

// A URL as it may be logged: without "user:password@".
QString withoutUserInfo(const QString& url);

// Percent-encodes a patient ID for the query of patientgetv2 (unreserved characters stay).
QString percentEncodeId(const QString& id);
