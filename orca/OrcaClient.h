// SPDX-License-Identifier: MIT
// The ORCA request layer: endpoint choice, authentication, retries, response files.
#pragma once

#include "OrcaEndpoint.h"
#include "Pending.h"
#include "net/HttpClient.h"

#include "base/Result.h"
#include "core/ActionSettings.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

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

    // Takes the settings of the action that starts: URL, credentials, CA file, connection
    // kind, on-premises address and log file. Requests use them until the next action's; a
    // client that was never given any (a tool, a test) reads them for each request instead.
    void useSettings(const ActionSettings& settings);
    // useSettings(ActionSettings::read()): the command line's one action.
    void loadSettings();

    // The base URL and the credentials (the command line and the tests set them directly; the
    // next useSettings replaces them).
    void setUrl(const QString& url);
    void setCredentials(const QString& user, const QString& key);
    const QString& url() const { return m_settings.url; }
    // The window asks ORCA only with a URL; on premises it is required too.
    bool hasUrl() const;

    // The endpoint of the next request: the connection kind and the on-premises address of
    // the action's settings, with the URL, credentials, CA file and client-certificate handler.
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

    // The connection sequential requests use (tests set its time-outs); every other of the
    // pool is handed out with its time-outs, and with the TLS limit once one was limited.
    HttpClient& httpClient();
    // Drops the open connections of the whole pool.
    void dropConnections();
    // How many requests wait for a free connection right now (all connections busy); tests
    // wait for this moment instead of guessing how long it takes.
    int waitingForConnection() const;

    // How many requests may be in flight at once: the action's [PARAMA] CONNECTIONS, or 1 for
    // a client that was given no settings.
    int connections() const;

    // How many independent pieces of work (a patient's requests, say) a loop may keep under way
    // ahead of the one it is using: two per connection, one on the wire and one waiting for
    // it, keep every connection busy while only a handful of answers is held.
    int mostAhead() const { return connections() * 2; }

    // Starts `work` (which sends its requests through this client) ahead of the code that
    // uses it: on a worker thread now when more than one connection is allowed, otherwise
    // when it is taken, so that with one connection every request goes in the code's order.
    // See Pending.h for the rules.
    template <class T>
    Pending<T> start(std::function<T()> work)
    {
        return Pending<T>(std::move(work), connections() > 1);
    }

    // The stop of the running action (a fresh flag, never raised, until one is given). Once it
    // is raised, no request of this client is sent any more, no attempt is repeated and the
    // transfers on the wire are aborted: each such request ends with "no answer"
    // (kCancelledRequest). Set between actions, like the settings, while no request runs.
    void useCancelFlag(CancelFlag flag) { m_cancel = std::move(flag); }
    const CancelFlag& cancelFlag() const { return m_cancel; }

    // The handler of the client-certificate request (set by the window).
    void setClientCertificateProvider(ClientCertificateProvider provider);

    // The wait between attempts (200 ms; tests may shorten it).
    int retryWaitMs = 200;

private:
    // While a call of a client that was given no settings runs, the settings it read itself.
    class OwnAction;

    OrcaEndpoint endpointFor(const ActionSettings& settings) const;

    // The connections: the first one's client is httpClient(), the others open on demand, up
    // to connections() in all.
    class ConnectionPool;
    std::unique_ptr<ConnectionPool> m_pool;
    // The request itself, on the calling thread.
    Result<OrcaAnswer> sendHere(const QString& path, const QString& body);
    Result<OrcaAnswer> sendTemplateHere(const QString& path, const QString& templ, const QString& placeholder,
                                        const QString& rawPatientId);
    // The settings of the running action. The key leaves this object only in the answer to
    // the server's challenge.
    ActionSettings m_settings;
    bool m_settingsGiven = false;
    ClientCertificateProvider m_certificates;
    CancelFlag m_cancel;
};

// The advice shown for a transport error, by its Windows HTTP error number (CR LF between
// lines). An error of another kind gets the advice of a failure without a number.
QString WinHttpErrorMessage(const Error& error);

// The log line of that advice: "Hint: " and the advice with its line breaks as " / ".
QString HintLine(const Error& error);

// Whether a new attempt may mend a transport failure: a time-out (12002), a broken or reset
// connection (12030, 12031) or an answer that was none (12152).
bool isRetriedTransportError(int winHttpError);

// Percent-encodes a patient ID for the query of patientgetv2 (unreserved characters stay).
QString percentEncodeId(const QString& id);
