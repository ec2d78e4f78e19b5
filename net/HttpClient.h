// SPDX-License-Identifier: MIT
// The HTTP client of one window: one reused libcurl easy handle.
#pragma once

#include "CancelFlag.h"

#include "base/Result.h"
#include "platform/OpenSslPtr.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the client presents when a server asks for a client certificate during the
// handshake: the certificate, its key and the chain towards the root, owned by the credential.
class ClientCredential final {
public:
    ClientCredential(X509Ptr certificate, EvpPkeyPtr key, std::vector<X509Ptr> chain);
    ~ClientCredential();
    Q_DISABLE_COPY_MOVE(ClientCredential)

    x509_st* certificate() const { return m_certificate.get(); }
    evp_pkey_st* key() const { return m_key.get(); }
    const std::vector<X509Ptr>& chain() const { return m_chain; }

private:
    X509Ptr m_certificate;
    EvpPkeyPtr m_key;
    std::vector<X509Ptr> m_chain;
};

// Called when, and only when, the server asks for a client certificate. Returns what to
// present, or nothing (the handshake then goes on without a certificate).
using ClientCertificateProvider = std::function<std::unique_ptr<ClientCredential>()>;

struct HttpRequest {
    QByteArray method = "GET"; // GET, POST or HEAD
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Credentials answered to the server's challenge (never to a proxy or another host).
    QString user;
    QString password;
    // Receive progress (bytes so far, total or -1); return false to abort.
    std::function<bool(qint64, qint64)> progress;
    // The action's stop: once raised, nothing is sent and a transfer on the wire is aborted
    // (12017, never retried).
    CancelFlag cancel;
    // When set, the body goes here as it arrives instead of into HttpResponse::body (a
    // download straight into its file); return false to abort the transfer.
    std::function<bool(const char*, qsizetype)> bodySink;
    // Follow up to 5 redirects (never from https to http); the answer is the last one's.
    bool followRedirects = false;
    // The most bytes the exchange may bring in, headers and bodies of every response together
    // (0: no limit). Past it the transfer stops and the request fails with 12184, as it does
    // for every request whose headers pass 256 KiB.
    qint64 maxResponseBytes = 0;
};

// An answer of the server, whatever its status. A request that got none is an Error of kind
// Transport: its code is the Windows HTTP error number, its message in the Windows HTTP
// client's form ("...: (12029) text").
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class HttpClient final {
public:
    HttpClient();
    ~HttpClient();
    Q_DISABLE_COPY_MOVE(HttpClient)

    Result<HttpResponse> send(const HttpRequest& request);

    // The PEM file of further trusted CAs ([PARAMA] CAFILE), beside the system's store.
    void setExtraCaFile(const QString& pemPath);
    void setClientCertificateProvider(ClientCertificateProvider provider);

    // Drops open connections and the TLS session cache, so the next request makes a new
    // handshake (after a certificate import, or when the certificate choice changes).
    void dropConnections();

    // Restricts the secure protocols to TLS 1.2 and 1.3 for this and every later request.
    void limitToTls12And13();
    bool isLimitedToTls12And13() const;

    // Time-outs for connecting and for a stalled transfer (seconds); 60 unless tests say so.
    void setTimeoutSeconds(int seconds);
    int timeoutSeconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The scheme of a URL, lower-cased ("HTTPS://host/" gives "https"): schemes compare without
// regard to case. Empty when the text does not start with a scheme and a colon.
QString urlScheme(const QString& url);

// Only these schemes are asked, and only these are followed by a redirect; any other address
// fails before anything is sent, with 12006 as WinHTTP refuses an unknown scheme.
bool isHttpScheme(const QString& scheme);

// A byte count as the messages write a limit: "64 MiB", "64 KiB", or "100 バイト".
QString byteCountText(qint64 bytes);

// The Windows HTTP number of a request stopped by its cancel flag (ERROR_WINHTTP_OPERATION_CANCELLED).
inline constexpr int kCancelledRequest = 12017;
// The failure of such a request, whether it was stopped before it was sent or on the wire.
Error cancelledRequestError();

// Maps a libcurl result to the Windows HTTP error number used by the advice texts. A failure
// that is not listed is 12004 (internal error), which is not one of the retried numbers.
int winHttpErrorForCurl(int curlCode, long osErrno);

// What the handshake hooks saw of one request's new connection.
struct HandshakeRefusal {
    bool certificateRequested = false; // the server sent a CertificateRequest
    bool certificatePresented = false; // a certificate went back to it
    bool fatalAlertReceived = false;   // the server sent a fatal alert (during or after the handshake)
};

// The number of a failed request: a server's fatal alert after it asked for a client
// certificate is a refusal, whatever libcurl calls the failure (under TLS 1.3 it arrives as a
// receive or send error): 12175 when a certificate was presented, 12044 when none was. Any
// other failure (a time-out or reset without such an alert, also after a request for a
// certificate) keeps the number of its libcurl result.
int winHttpErrorForRefusal(int curlCode, long osErrno, const HandshakeRefusal& refusal);
