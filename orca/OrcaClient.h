// SPDX-License-Identifier: MIT
// The ORCA request layer: endpoint choice, authentication, retries, response files.
#pragma once

#include "OrcaEndpoint.h"
#include "net/HttpClient.h"

#include "base/Result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The request templates, sent exactly as they stand after their placeholders are filled
// (OrcaRequests.h fills them).
namespace OrcaTemplates {
extern const QString acceptlstreq;
extern const QString medicalgetreq;
extern const QString onlinedruggetreq;
extern const QString onlinemedgetreq;
extern const QString onlinespecgetreq;
} // namespace OrcaTemplates

// A usable answer: the response file it was saved in and the text saved there (UTF-8, without
// the file's byte-order mark), so that nobody reads the file again for it.
struct OrcaAnswer {
    QString file;
    QByteArray text;
};

// The ORCA connection of one window. Requests go through one HTTP client that lives as long
// as the window; the answer of an HTTP 200 lands in a response file and comes back with it.
class OrcaClient {
public:
    OrcaClient();
    virtual ~OrcaClient();
    Q_DISABLE_COPY_MOVE(OrcaClient)

    // Reloads the URL, the API user, the API key (decrypted) and the CA file from user.ini.
    void loadSettings();

    // The base URL and the credentials, as loadSettings sets them (the command line and the
    // tests set them directly).
    void setUrl(const QString& url);
    void setCredentials(const QString& user, const QString& key);
    const QString& url() const { return stURL; }
    // The window asks ORCA only with a URL; on premises it is required too.
    bool hasUrl() const;

    // The endpoint of the next request: the connection kind and the on-premises address
    // read from user.ini now (never cached), with the URL, credentials, CA file and
    // client-certificate handler held here.
    OrcaEndpoint endpoint() const;

    // One request with up to three attempts: the answer of an HTTP 200 with its response
    // file, or why there is none (the error's code is the Windows HTTP error number of a
    // transport failure, or the HTTP status). Never throws.
    virtual Result<OrcaAnswer> SendOrcaRequest(const QString& path, const QString& body);

    // Fills `placeholder` with the patient ID and sends; on "no such patient" retries with
    // the ID zero-padded to 4, 5, 6 and 7 digits. After "no such patient" for every ID, the
    // last answer. Never throws.
    virtual Result<OrcaAnswer> SendOrcaTemplate(const QString& path, const QString& templ, const QString& placeholder,
                                                const QString& rawPatientId);

    // The response file a path is saved to (installation folder + "Res_" + safe path + ".txt").
    static QString ResponseFile(const QString& path);

    HttpClient& httpClient() { return m_http; }

    // The handler of the client-certificate request (set by the window).
    void setClientCertificateProvider(ClientCertificateProvider provider);

    // The wait between attempts (200 ms; tests may shorten it).
    int retryWaitMs = 200;

private:
    HttpClient m_http;
    // Base URL and credentials, as the window holds them. The key leaves this object only
    // in the answer to the server's challenge.
    QString stURL;
    QString stAPIUSER;
    QString stAPIKEY;
    QString m_caFile;
    ClientCertificateProvider m_certificates;
};

// The Windows HTTP error number of a transport error message: the digits right after the
// first "(" when a ")" follows them; otherwise 0.
int ParseWinHttpErrorCode(const QString& message);

// The advice shown for a transport error (CR LF between lines).
QString WinHttpErrorMessage(const QString& message);

// The log line of that advice: "Hint: " and the advice with its line breaks as " / ".
QString HintLine(const QString& message);

// Whether a new attempt may mend a transport failure: a time-out (12002), a broken or reset
// connection (12030, 12031) or an answer that was none (12152).
bool isRetriedTransportError(int winHttpError);

// Percent-encodes a patient ID for the query of patientgetv2 (unreserved characters stay).
QString percentEncodeId(const QString& id);
