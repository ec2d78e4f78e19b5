// SPDX-License-Identifier: MIT
// The HTTP client of one window over one reused libcurl easy handle.
#include "HttpClient.h"

#include "CurlLibrary.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>

ClientCredential::ClientCredential(X509Ptr certificate, EvpPkeyPtr key, std::vector<X509Ptr> chain)
    : m_certificate(std::move(certificate))
    , m_key(std::move(key))
    , m_chain(std::move(chain))
{ }

ClientCredential::~ClientCredential() = default;

namespace {

// A handle or a list exists only once libcurl was loaded, so its functions are there to free it.
const CurlFunctions& loadedCurl()
{
    return **curlFunctions();
}

struct CurlFree {
    void operator()(CURL* h) const { loadedCurl().easyCleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

struct SlistFree {
    void operator()(curl_slist* l) const { loadedCurl().slistFreeAll(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// Where in the exchange a failure happened, for the message's wording.
enum class Stage { Connect, Send, Receive };

Stage stageOf(CURLcode code)
{
    switch (code) {
    case CURLE_SEND_ERROR:
        return Stage::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
        return Stage::Receive;
    default:
        return Stage::Connect;
    }
}

// The Windows HTTP numbers of the two refusals made here rather than by the server.
constexpr int kUnrecognizedScheme = 12006; // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
constexpr int kResponseTooLarge = 12184;   // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW

// The most header bytes one request takes in, every response of it together (redirects,
// authentication rounds): far beyond real headers, below the 300 kB at which libcurl's own
// check gives up.
constexpr qint64 kHeaderLimit = 256 * 1024;

} // namespace

QString urlScheme(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    QString scheme;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = url.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other))
            return {};
        scheme += QChar(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    return scheme;
}

bool isHttpScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString byteCountText(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    if (bytes > 0 && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes > 0 && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 バイト").arg(bytes);
}

int winHttpErrorForCurl(int curlCode, long osErrno)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return 12002;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return 12005;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return 12007;
    case CURLE_COULDNT_CONNECT:
        return 12029;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return (osErrno == ECONNRESET || osErrno == EPIPE) ? 12031 : 12030;
    case CURLE_PARTIAL_FILE:
        return 12030;
    case CURLE_PEER_FAILED_VERIFICATION:
        return 12045;
    case CURLE_SSL_INVALIDCERTSTATUS:
        return 12057;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return 12152;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return 12175;
    case CURLE_ABORTED_BY_CALLBACK:
        return kCancelledRequest;
    default:
        // An internal error: not a connection failure, so not one a new attempt could mend.
        return 12004;
    }
}

int winHttpErrorForRefusal(int curlCode, long osErrno, const HandshakeRefusal& refusal)
{
    if (refusal.fatalAlertReceived) {
        if (refusal.certificatePresented)
            return 12175;
        if (refusal.certificateRequested)
            return 12044;
    }
    return winHttpErrorForCurl(curlCode, osErrno);
}

struct HttpClient::Impl {
    CurlHandle handle;
    QString extraCaFile;
    ClientCertificateProvider certProvider;
    bool tlsLimited = false;
    long timeoutSeconds = 60;

    // The connections close first: closing one still runs the hooks below.
    ~Impl() { handle.reset(); }

    // Per request: what the handshake hooks saw, and the server's last fatal alert.
    HandshakeRefusal handshake;
    const char* fatalAlert = nullptr;

    // libcurl's words on the last failure. It must outlive every transfer of the handle,
    // which keeps the pointer, so it lives with the handle rather than in one send().
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Per response.
    HttpResponse* current = nullptr;
    const HttpRequest* currentRequest = nullptr;
    // Per request: what came in so far, and which limit that passed.
    qint64 received = 0;
    qint64 headerBytes = 0;
    enum class Overflow { None, Headers, Answer } overflow = Overflow::None;

    // Counts bytes that arrived; false (stop the transfer) once they pass a limit.
    bool admit(qsizetype length, bool header)
    {
        received += length;
        const qint64 limit = currentRequest ? currentRequest->maxResponseBytes : 0;
        if (header) {
            headerBytes += length;
            if (headerBytes > kHeaderLimit)
                overflow = Overflow::Headers;
        }
        if (overflow == Overflow::None && limit > 0 && received > limit)
            overflow = Overflow::Answer;
        return overflow == Overflow::None;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const auto length = static_cast<qsizetype>(size * count);
        if (!self->admit(length, false))
            return 0; // libcurl ends the transfer with a write error
        if (self->currentRequest && self->currentRequest->bodySink)
            return self->currentRequest->bodySink(data, length) ? size * count : 0;
        self->current->body.append(data, length);
        return size * count;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        // A server that never ends its headers is stopped the same way, whatever the request's
        // limit, and before libcurl's own limit (where it has one) takes it for a broken
        // connection that another attempt might mend.
        if (!self->admit(static_cast<qsizetype>(size * count), true))
            return 0;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (after a 100 Continue or an authentication round trip).
            self->current->headers.clear();
        } else {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                self->current->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * count;
    }

    static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        // libcurl calls this at least once a second while it waits for the server, so a held
        // answer is given up within that second.
        if (self->currentRequest && self->currentRequest->cancel.raised())
            return 1;
        if (self->currentRequest && self->currentRequest->progress)
            return self->currentRequest->progress(dlnow, dltotal > 0 ? dltotal : -1) ? 0 : 1;
        return 0;
    }

    // OpenSSL calls this on the client only when the server's CertificateRequest arrived.
    static int onCertificateRequest(SSL* ssl, void* arg)
    {
        auto* self = static_cast<Impl*>(arg);
        self->handshake.certificateRequested = true;
        if (!self->certProvider)
            return 1;
        // Whatever the store's reading leaves in OpenSSL's error queue is not the handshake's
        // error: libcurl reports the oldest queued error as the reason of a failure.
        ERR_set_mark();
        std::unique_ptr<ClientCredential> credential = self->certProvider();
        ERR_pop_to_mark();
        if (!credential || !credential->certificate() || !credential->key())
            return 1; // go on without a certificate; the server decides
        // The chain travels with the certificate, as the clinic's intermediate CA is needed.
        // The connection takes references of its own to all three.
        const X509StackPtr chain(sk_X509_new_null());
        if (!chain)
            return 1;
        for (const X509Ptr& link : credential->chain()) {
            X509Ptr reference = sharedCertificate(link.get());
            if (reference && sk_X509_push(chain.get(), reference.get()) > 0)
                reference.release(); // now the stack's
        }
        if (SSL_use_cert_and_key(ssl, credential->certificate(), credential->key(), chain.get(), 1) == 1)
            self->handshake.certificatePresented = true;
        return 1;
    }

    static CURLcode onSslContext(CURL*, void* sslctx, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        auto* ctx = static_cast<SSL_CTX*>(sslctx);
        if (!self->extraCaFile.isEmpty()) {
            // Trusted beside the system's store, not instead of it.
            X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), QFile::encodeName(self->extraCaFile).constData());
        }
        SSL_CTX_set_cert_cb(ctx, &Impl::onCertificateRequest, self);
        // libcurl makes one context per connection and sets no info callback of its own.
        SSL_CTX_set_ex_data(ctx, contextIndex(), self);
        SSL_CTX_set_info_callback(ctx, &Impl::onInfo);
        return CURLE_OK;
    }

    static int contextIndex()
    {
        static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return index;
    }

    // A fatal alert from the server: its refusal, during the handshake or (TLS 1.3, where the
    // client's certificate is judged after the client finished) with the first read after it.
    static void onInfo(const SSL* ssl, int where, int ret)
    {
        if (!(where & SSL_CB_READ_ALERT) || (ret >> 8) != SSL3_AL_FATAL)
            return;
        if (auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()))) {
            self->handshake.fatalAlertReceived = true;
            self->fatalAlert = SSL_alert_desc_string_long(ret);
        }
    }

    // The settings every exchange starts from. Fails when libcurl does not take the limit to
    // http and https: then nothing is sent.
    CURLcode applySessionSettings(const CurlFunctions& curl, CURL* h, bool fromHttps)
    {
        // A request and every redirect it follows speak http or https only, never file:, ftp:
        // or another protocol libcurl knows; an https address may lead only to https.
        CURLcode limited = curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        if (limited == CURLE_OK)
            limited = curl.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, fromHttps ? "https" : "http,https");
        if (limited != CURLE_OK)
            return limited;
        curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(h, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
        // A stalled transfer: less than one byte a second for the time-out.
        curl.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.easySetopt(h, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
        curl.easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl.easySetopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
        curl.easySetopt(h, CURLOPT_SSL_CTX_DATA, this);
        if (tlsLimited)
            curl.easySetopt(h, CURLOPT_SSLVERSION,
                            static_cast<long>(CURL_SSLVERSION_TLSv1_2)
                                | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
        curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl.easySetopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl.easySetopt(h, CURLOPT_WRITEDATA, this);
        curl.easySetopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl.easySetopt(h, CURLOPT_HEADERDATA, this);
        curl.easySetopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl.easySetopt(h, CURLOPT_XFERINFODATA, this);
        curl.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
        return CURLE_OK;
    }
};

HttpClient::HttpClient()
    : d(std::make_unique<Impl>())
{ }

HttpClient::~HttpClient() = default;

void HttpClient::setExtraCaFile(const QString& pemPath)
{
    if (pemPath != d->extraCaFile) {
        d->extraCaFile = pemPath;
        dropConnections(); // the SSL context hook only runs for new connections
    }
}

void HttpClient::setClientCertificateProvider(ClientCertificateProvider provider)
{
    d->certProvider = std::move(provider);
}

void HttpClient::dropConnections()
{
    // The next request makes a new handle, and with it new connections.
    d->handle.reset();
}

void HttpClient::limitToTls12And13()
{
    d->tlsLimited = true;
}

bool HttpClient::isLimitedToTls12And13() const
{
    return d->tlsLimited;
}

void HttpClient::setTimeoutSeconds(int seconds)
{
    d->timeoutSeconds = seconds;
}

int HttpClient::timeoutSeconds() const
{
    return static_cast<int>(d->timeoutSeconds);
}

Error cancelledRequestError()
{
    return Error{ErrorKind::Transport, kCancelledRequest,
                 QStringLiteral("通信を中止しました: (%1) 中止の操作で通信を止めました").arg(kCancelledRequest)};
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request)
{
    HttpResponse response;
    if (request.cancel.raised())
        return cancelledRequestError();
    const QString scheme = urlScheme(request.url);
    if (!isHttpScheme(scheme)) {
        return Error{ErrorKind::Transport, kUnrecognizedScheme,
                     QStringLiteral("サーバーへの接続中にエラーが発生しました: (%1) "
                                    "アドレスが http:// でも https:// でもないため接続しませんでした")
                         .arg(kUnrecognizedScheme)};
    }
    const bool fromHttps = scheme == QLatin1String("https");
    const Result<const CurlFunctions*> loaded = curlFunctions();
    if (!loaded)
        return loaded.error();
    const CurlFunctions& curl = **loaded;
    if (!d->handle)
        d->handle.reset(curl.easyInit());
    CURL* h = d->handle.get();
    if (!h)
        return Error{ErrorKind::Transport, 12004, QStringLiteral("HTTP クライアントを初期化できませんでした: (12004)")};
    d->current = &response;
    d->currentRequest = &request;
    d->handshake = {};
    d->fatalAlert = nullptr;
    d->received = 0;
    d->headerBytes = 0;
    d->overflow = Impl::Overflow::None;

    const QByteArray url = request.url.toUtf8();
    Slist headers;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
        list = curl.slistAppend(list, (name + ": " + value).constData());
    if (request.method == "POST")
        list = curl.slistAppend(list, "Expect:"); // no 100-continue round trip
    headers.reset(list);
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    const bool withCredentials = !user.isEmpty() || !password.isEmpty();
    char* const errorBuffer = d->errorBuffer;
    errorBuffer[0] = '\0';

    // One exchange with the server's answer to the given authentication schemes. Every
    // exchange starts from a reset handle: the reset keeps the live connections and the TLS
    // session cache, and forgets what an earlier exchange learnt of the server's challenges
    // (libcurl takes a second Digest challenge after a remembered nonce for a refusal).
    bool unlimitedProtocols = false;
    const auto perform = [&](unsigned long authSchemes) {
        curl.easyReset(h);
        const CURLcode limited = d->applySessionSettings(curl, h, fromHttps);
        if (limited != CURLE_OK) {
            unlimitedProtocols = true;
            return limited;
        }
        curl.easySetopt(h, CURLOPT_URL, url.constData());
        if (list)
            curl.easySetopt(h, CURLOPT_HTTPHEADER, list);
        if (request.method == "POST") {
            curl.easySetopt(h, CURLOPT_POST, 1L);
            curl.easySetopt(h, CURLOPT_POSTFIELDS, request.body.constData());
            curl.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method == "HEAD") {
            curl.easySetopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl.easySetopt(h, CURLOPT_HTTPGET, 1L);
        }
        if (withCredentials) {
            curl.easySetopt(h, CURLOPT_USERNAME, user.constData());
            curl.easySetopt(h, CURLOPT_PASSWORD, password.constData());
            curl.easySetopt(h, CURLOPT_HTTPAUTH, static_cast<long>(authSchemes));
        }
        if (request.followRedirects) {
            curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl.easySetopt(h, CURLOPT_MAXREDIRS, 5L);
        }
        errorBuffer[0] = '\0';
        curl.easySetopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        return curl.easyPerform(h);
    };

    // ORCA uses Basic: send it with the first request instead of waiting for a 401.
    CURLcode code = perform(CURLAUTH_BASIC);
    if (unlimitedProtocols) {
        // A libcurl that does not take the limit sends nothing.
        d->current = nullptr;
        d->currentRequest = nullptr;
        return Error{ErrorKind::Transport, 12004,
                     QStringLiteral("HTTP クライアントを初期化できませんでした: (12004) "
                                    "通信ライブラリが接続先を http と https に限れません")};
    }
    long status = 0;
    curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (code == CURLE_OK && status == 401 && withCredentials) {
        // The server asks for another scheme: answer its challenge for this request.
        bool basicOffered = false;
        for (const auto& [name, value] : response.headers) {
            if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0 && value.toLower().startsWith("basic"))
                basicOffered = true;
        }
        if (!basicOffered) {
            response.body.clear();
            response.headers.clear();
            code = perform(CURLAUTH_ANY);
            status = 0;
            curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
        }
    }

    d->current = nullptr;
    d->currentRequest = nullptr;

    if (code == CURLE_ABORTED_BY_CALLBACK && request.cancel.raised()) {
        // The connection is closed with the transfer; the next request opens a new one.
        return cancelledRequestError();
    }
    if (code != CURLE_OK && d->overflow != Impl::Overflow::None) {
        // Not retried: a server that sends without end would only do it again.
        const bool headers = d->overflow == Impl::Overflow::Headers;
        return Error{
            ErrorKind::Transport, kResponseTooLarge,
            QStringLiteral("データの受信中にエラーが発生しました: (%1) %2が上限の %3 を超えたため受信を中止しました")
                .arg(kResponseTooLarge)
                .arg(headers ? QStringLiteral("応答ヘッダー") : QStringLiteral("応答"))
                .arg(byteCountText(headers ? kHeaderLimit : request.maxResponseBytes))};
    }
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl.easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        if (d->handshake.certificateRequested && !d->handshake.fatalAlertReceived) {
            // Under TLS 1.3 the server judges the client's certificate after the handshake,
            // sends its alert and closes; the request then often fails on the closed socket
            // before the alert was read. Closing the connection reads what the server sent
            // last (libcurl reads a pending close notify first, so that the close sends no
            // RST), which brings the alert in. The failed connection is of no further use.
            const std::string detailBefore = errorBuffer;
            dropConnections();
            qstrncpy(errorBuffer, detailBefore.c_str(), CURL_ERROR_SIZE);
        }
        const int winCode = winHttpErrorForRefusal(code, osErrno, d->handshake);
        QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl.easyStrerror(code));
        if (winCode != winHttpErrorForCurl(code, osErrno) && d->fatalAlert) {
            // libcurl names the closed socket it stumbled on; the reason is the server's alert.
            detail = QStringLiteral("TLS alert from the server: %1").arg(QString::fromLatin1(d->fatalAlert));
        }
        QString lead;
        switch (stageOf(code)) {
        case Stage::Send:
            lead = QStringLiteral("データの送信中にエラーが発生しました");
            break;
        case Stage::Receive:
            lead = QStringLiteral("データの受信中にエラーが発生しました");
            break;
        case Stage::Connect:
            lead = QStringLiteral("サーバーへの接続中にエラーが発生しました");
            break;
        }
        return Error{ErrorKind::Transport, winCode, QStringLiteral("%1: (%2) %3").arg(lead).arg(winCode).arg(detail)};
    }
    response.status = static_cast<int>(status);
    return response;
}
