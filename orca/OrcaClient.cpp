// SPDX-License-Identifier: MIT
// The ORCA request layer.
#include "OrcaClient.h"

#include "OrcaRequests.h"
#include "answers/AnswerText.h"

#include "core/DeferredOutput.h"
#include "core/LineSplitter.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "core/TextRules.h"
#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace OrcaTemplates {
const QString acceptlstreq = QStringLiteral(
    "<data>  <acceptlstreq type=\"record\">    <Acceptance_Date type=\"string\">YYYY-MM-DD</Acceptance_Date>  </acceptlstreq></data>");
const QString medicalgetreq = QStringLiteral(
    "<data>  <medicalgetreq type=\"record\">    <Patient_ID type=\"string\">XXXXX</Patient_ID>    <Perform_Date type=\"string\">YYYY-MM</Perform_Date>    <Medical_Information type=\"record\">      <Department_Code type=\"string\"></Department_Code>    </Medical_Information>  </medicalgetreq></data>");
const QString onlinedruggetreq = QStringLiteral(
    "<data>  <onlinedruggetreq type=\"record\">    <Request_Number type=\"string\">RR</Request_Number>    <Patient_ID type=\"string\">XXXXX</Patient_ID>    <MeTrMonth type=\"string\">YYYY-MM</MeTrMonth>    <InOut type=\"string\"></InOut>  </onlinedruggetreq></data>");
const QString onlinemedgetreq = QStringLiteral(
    "<data>  <onlinemedgetreq type=\"record\">    <Request_Number type=\"string\">RR</Request_Number>    <Patient_ID type=\"string\">XXXXX</Patient_ID>    <MeTrMonth type=\"string\">YYYY-MM</MeTrMonth>    <InOut type=\"string\"></InOut>    <MeTrDiHCd type=\"string\"></MeTrDiHCd>    <PrlsHCd type=\"string\"></PrlsHCd>  </onlinemedgetreq></data>");
const QString onlinespecgetreq = QStringLiteral(
    "<data>  <onlinespecgetreq type=\"record\">    <Request_Number type=\"string\">RR</Request_Number>    <Patient_ID type=\"string\">XXXXX</Patient_ID>    <EffectiveTime type=\"string\"></EffectiveTime>  </onlinespecgetreq></data>");
} // namespace OrcaTemplates

namespace {

// The path as it goes on the wire: the patient ID of patientgetv2 percent-encoded.
QString wirePath(const QString& path)
{
    // Asking for the path of an empty ID gives the fixed part in front of the ID. Only what
    // follows it is encoded, so the separators of the path itself stay as they are. Paths that do
    // not start this way go out unchanged.
    static const QString prefix = OrcaPaths::patientGet(QString());
    if (path.startsWith(prefix))
        return prefix + percentEncodeId(path.mid(prefix.size()));
    return path;
}

// A response file: written at once, or, for work running ahead of the code that uses it, written
// beside its name now and renamed when that code reaches it, so that of two answers saved
// under one name the one later in that code's order stays. The answer is used as soon as this
// returns, so whatever could stop the late rename is found now and the answer is refused as a
// file that cannot be saved would be: the temporary file shows that the folder takes files, and
// the rename (which replaces a file, a link itself or any other entry) fails only on a folder
// in the name's place.
Result<void> writeResponseFile(const QString& file, const QByteArray& bytes)
{
    if (!DeferredOutput::isHeldOnThisThread())
        return writeFileAtomically(file, bytes, Durability::Transient);
    const QFileInfo entry(file);
    if (entry.isDir() && !entry.isSymLink())
        return Error{ErrorKind::File, EISDIR, fileWriteErrorMessage(file, EISDIR)};
    Result<QString> temporary = writeTemporaryBeside(file, bytes, Durability::Transient);
    if (!temporary)
        return temporary.error();
    DeferredOutput::holdRename(*temporary, file);
    return {};
}

} // namespace

// A client that was given no action's settings makes each call its own action: it reads the
// settings once for the call and keeps the URL, credentials and CA file set on it.
class OrcaClient::OwnAction final {
public:
    // Does nothing when settings were given or an outer OwnAction is active. That makes nesting
    // work: sendTemplateHere opens one, and the sendHere of each candidate ID finds
    // m_settingsGiven already true, so all tries share one reading of the settings and the inner
    // object does not end the outer action.
    explicit OwnAction(OrcaClient& client)
        : m_client(client)
        , m_own(!client.m_settingsGiven)
    {
        if (!m_own)
            return;
        // The fresh reading would replace the values set through setUrl and setCredentials, so
        // these and the CA file are copied over it before it becomes the client's settings. The
        // flag is set last: if the reading throws, the client stays as it was.
        ActionSettings read = ActionSettings::readWithoutApiKey();
        read.url = client.m_settings.url;
        read.apiUser = client.m_settings.apiUser;
        read.apiKey = client.m_settings.apiKey;
        read.caFile = client.m_settings.caFile;
        client.m_settings = std::move(read);
        client.m_settingsGiven = true;
    }
    ~OwnAction()
    {
        // Only the flag is taken back. The settings stay in the client, which is how the URL and
        // credentials reach the next call.
        if (m_own)
            m_client.m_settingsGiven = false;
    }
    Q_DISABLE_COPY_MOVE(OwnAction)

private:
    OrcaClient& m_client;
    // Remembered from construction, since m_settingsGiven is true by the time the destructor runs,
    // whoever set it.
    bool m_own;
};

// At most connections() HTTP clients, each keeping its own connection alive. A request takes
// the client released last, so work that runs one request after another stays on one
// connection; the first client is there from the start and is the one tests tune. Every client
// is handed out with the first one's time-outs, and with the TLS limit once any client of the
// pool was limited (a limit is never lifted), so which connection a request gets changes
// nothing of how it is sent.
class OrcaClient::ConnectionPool final {
public:
    ConnectionPool()
    {
        m_all.push_back(std::make_unique<HttpClient>());
        m_free.push_back(m_all.front().get());
    }

    // The reference stays valid as long as the pool, because shrinkTo keeps at least the first
    // client and growing the vector moves only the owning pointers, not the clients.
    HttpClient& first() { return *m_all.front(); }

    // A free client, or a new one while fewer than `limit` are open; otherwise waits for one.
    // Requests on the longest chain go before the others that wait.
    HttpClient* acquire(int limit, bool onChain)
    {
        std::unique_lock lock(m_mutex);
        if (onChain)
            ++m_chainWaiting;
        for (;;) {
            if (onChain || m_chainWaiting == 0) {
                HttpClient* client = nullptr;
                if (!m_free.empty()) {
                    client = m_free.back();
                    m_free.pop_back();
                } else if (static_cast<int>(m_all.size()) < limit) {
                    m_all.push_back(std::make_unique<HttpClient>());
                    client = m_all.back().get();
                }
                if (client) {
                    alignWithFirst(*client);
                    // The others waited while a chain request did; a client may be left for them.
                    if (onChain && --m_chainWaiting == 0)
                        m_released.notify_all();
                    return client;
                }
            }
            ++m_waiting;
            m_released.wait(lock);
            --m_waiting;
        }
    }

    int waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    void release(HttpClient* client)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (client->isLimitedToTls12And13())
                m_tlsLimited = true;
            m_free.push_back(client);
        }
        // Every waiter looks: the one a client goes to depends on whether it is on the chain.
        m_released.notify_all();
    }

    // Closes the clients beyond `limit` (between actions, when every client is free), so that
    // no more connections stay open than the next action allows.
    void shrinkTo(int limit)
    {
        const std::lock_guard lock(m_mutex);
        // A client that is out with a request must not be destroyed, so the pool keeps its size
        // unless all of them are free.
        if (static_cast<int>(m_all.size()) <= limit || m_free.size() != m_all.size())
            return;
        // Cuts from the end, so the first client survives even a limit of 0. With four clients and
        // a limit of 2, the last two are destroyed; the free list is then rebuilt because it still
        // held pointers to them.
        m_all.resize(static_cast<std::size_t>(std::max(limit, 1)));
        m_free.clear();
        for (const auto& client : m_all)
            m_free.push_back(client.get());
    }

    void dropConnections()
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& client : m_all)
            client->dropConnections();
    }

private:
    // Under the lock, on a client nobody uses. The first one's time-outs are written only while
    // no request runs (a test tunes them before it sends).
    void alignWithFirst(HttpClient& client)
    {
        HttpClient& model = first();
        if (&client != &model)
            client.setTimeoutSeconds(model.timeoutSeconds());
        if (m_tlsLimited)
            client.limitToTls12And13();
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<HttpClient>> m_all;
    std::vector<HttpClient*> m_free;
    int m_chainWaiting = 0;    // requests on the longest chain waiting for a client
    int m_waiting = 0;         // requests waiting for a client, on the chain or not
    bool m_tlsLimited = false; // a client of the pool was limited to TLS 1.2 and 1.3
};

OrcaClient::OrcaClient()
    : m_pool(std::make_unique<ConnectionPool>())
{ }

OrcaClient::~OrcaClient() = default;

HttpClient& OrcaClient::httpClient()
{
    return m_pool->first();
}

void OrcaClient::dropConnections()
{
    m_pool->dropConnections();
}

int OrcaClient::waitingForConnection() const
{
    return m_pool->waiting();
}

int OrcaClient::connections() const
{
    // sendHere asks for this after its OwnAction has set the flag, so a request uses the
    // configured number; the 1 applies between calls of a client without given settings.
    return m_settingsGiven ? m_settings.connections : 1;
}

void OrcaClient::useSettings(const ActionSettings& settings)
{
    // Replaces everything, including a URL or credentials set earlier. From here on calls no
    // longer read the settings themselves, so a change to them is seen only after another
    // useSettings or loadSettings.
    m_settings = settings;
    m_settingsGiven = true;
    m_pool->shrinkTo(settings.connections);
}

void OrcaClient::loadSettings()
{
    useSettings(ActionSettings::read());
}

void OrcaClient::setUrl(const QString& url)
{
    m_settings.url = url;
}

void OrcaClient::setCredentials(const QString& user, const QString& key)
{
    m_settings.apiUser = user;
    m_settings.apiKey = key;
}

bool OrcaClient::hasUrl() const
{
    return !isBlank(m_settings.url);
}

void OrcaClient::setClientCertificateProvider(ClientCertificateProvider provider)
{
    m_certificates = std::move(provider);
}

OrcaEndpoint OrcaClient::endpoint() const
{
    if (m_settingsGiven)
        return endpointFor(m_settings);
    // Merges the same four values as OwnAction, but into a local copy, since this method is const
    // and must not start an action. A value added to one merge belongs in the other too.
    ActionSettings read = ActionSettings::readWithoutApiKey();
    read.url = m_settings.url;
    read.apiUser = m_settings.apiUser;
    read.apiKey = m_settings.apiKey;
    read.caFile = m_settings.caFile;
    return endpointFor(read);
}

OrcaEndpoint OrcaClient::endpointFor(const ActionSettings& settings) const
{
    OrcaEndpoint endpoint =
        OrcaEndpoint::forRequests(connectionKindOf(settings.connectionKind), settings.url, settings.onPremisesAddress);
    endpoint.setCredentials(settings.apiUser, settings.apiKey);
    endpoint.setCaFile(settings.caFile);
    endpoint.setClientCertificateProvider(m_certificates);
    return endpoint;
}

QString OrcaClient::ResponseFile(const QString& path)
{
    // Before safeFileNamePart sees it, "a/b?id=1" becomes "a_b_id_1". The request body has no part
    // in the name, so requests to one path share one file and the latest answer replaces the one
    // before.
    QString name = path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('?'), QLatin1Char('_'));
    name.replace(QLatin1Char('='), QLatin1Char('_'));
    return installFolder() + QStringLiteral("Res_") + safeFileNamePart(name) + QStringLiteral(".txt");
}

// On the window's thread a request runs on a worker while the window paints; anywhere else
// (a worker, the command line, a test) it runs on the calling thread.
static bool runsOnWorker()
{
    return pending_detail::waitsThroughWaiter() && !DeferredOutput::isHeldOnThisThread();
}

Result<OrcaAnswer> OrcaClient::SendOrcaRequest(const QString& path, const QString& body)
{
    // The worker gets copies of the path and body but uses this client through its pointer, so the
    // client must live until the result is taken.
    if (runsOnWorker())
        return Pending<Result<OrcaAnswer>>([this, path, body] { return sendHere(path, body); }, true).take();
    return sendHere(path, body);
}

Result<OrcaAnswer> OrcaClient::SendOrcaTemplate(const QString& path, const QString& templ, const QString& placeholder,
                                                const QString& rawPatientId)
{
    if (runsOnWorker())
        return Pending<Result<OrcaAnswer>>(
                   [this, path, templ, placeholder, rawPatientId] {
                       return sendTemplateHere(path, templ, placeholder, rawPatientId);
                   },
                   true)
            .take();
    return sendTemplateHere(path, templ, placeholder, rawPatientId);
}

// Once the action's stop is raised nothing more is sent, and nothing of a request not sent
// reaches the log: the request aborted on the wire shows where the action stopped.
Result<OrcaAnswer> OrcaClient::sendHere(const QString& path, const QString& body)
{
    if (m_cancel.raised())
        return cancelledRequestError();
    try {
        const OwnAction own(*this);
        const QString& logPath = m_settings.logPath;
        const auto log = [&logPath](const QString& line) { WriteLog(logPath, line); };
        const OrcaEndpoint target = endpointFor(m_settings);
        HttpClient* const http = m_pool->acquire(connections(), onLongestChain());
        const auto release = qScopeGuard([this, http] { m_pool->release(http); });
        // Raised while this request waited for a connection.
        if (m_cancel.raised())
            return cancelledRequestError();
        target.prepare(*http);
        log(QStringLiteral("API: ") + path + QStringLiteral(" URL: ") + target.loggedUrl(path));

        const bool post = !isBlank(body);
        HttpRequest request = target.request(wirePath(path));
        request.cancel = m_cancel;
        if (post) {
            request.method = "POST";
            request.body = body.toUtf8();
        }

        std::optional<HttpResponse> answered;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (attempt > 1 && m_cancel.raised())
                return cancelledRequestError();
            request.headers.clear();
            if (post)
                request.headers.append(
                    qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=UTF-8")));
            if (attempt > 1)
                request.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));

            Result<HttpResponse> response = http->send(request);
            if (!response) {
                const Error& failure = response.error();
                log(QStringLiteral("HTTP Error (attempt %1): %2").arg(attempt).arg(failure.message));
                log(HintLine(failure));
                if (isRetriedTransportError(failure.code) && attempt < 3) {
                    QThread::msleep(static_cast<unsigned long>(retryWaitMs));
                    continue;
                }
                return failure;
            }
            answered = std::move(response).value();
            break;
        }
        if (!answered)
            return Error{ErrorKind::Transport, 0, QStringLiteral("no answer")};

        try {
            log(QStringLiteral("ResponseCode=") + QString::number(answered->status));
            if (answered->status != 200)
                return Error{ErrorKind::HttpStatus, answered->status,
                             QStringLiteral("ResponseCode=") + QString::number(answered->status)};
            const QString file = ResponseFile(path);
            // The body is UTF-8 whatever the headers say.
            OrcaAnswer answer{file, QString::fromUtf8(answered->body).toUtf8()};
            const Result<void> written = writeResponseFile(file, QByteArray("\xEF\xBB\xBF") + answer.text);
            if (!written) {
                log(QStringLiteral("Unexpected Error: ") + written.error().message);
                return written.error();
            }
            return answer;
        } catch (const std::exception& e) {
            log(QStringLiteral("Unexpected Error: ") + QString::fromUtf8(e.what()));
            return Error{ErrorKind::Unexpected, 0, QString::fromUtf8(e.what())};
        }
    } catch (const std::exception& e) {
        WriteLog(m_settings.logPath, QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        return Error{ErrorKind::Unexpected, 0, QString::fromUtf8(e.what())};
    } catch (...) {
        return Error{ErrorKind::Unexpected, 0, QStringLiteral("unknown error")};
    }
}

Result<OrcaAnswer> OrcaClient::sendTemplateHere(const QString& path, const QString& templ, const QString& placeholder,
                                                const QString& rawPatientId)
{
    if (m_cancel.raised())
        return cancelledRequestError();
    try {
        const OwnAction own(*this);
        const QString& logPath = m_settings.logPath;
        const auto log = [&logPath](const QString& line) { WriteLog(logPath, line); };
        const QString t = trimText(rawPatientId);
        const qsizetype length = t.size();
        bool isNumber = false;
        const int parsed = t.toInt(&isNumber, 10);
        const int n = isNumber ? parsed : -1;

        QString candidates[5];
        candidates[0] = t;
        for (int i = 1; i <= 4; ++i) {
            const int width = i + 3;
            if (n >= 0 && length < width)
                candidates[i] = QString::number(n).rightJustified(width, QLatin1Char('0'));
        }

        log(QStringLiteral("IDRetry-START api=") + path + QStringLiteral(" RawPtID=[") + rawPatientId
            + QLatin1Char(']'));
        Result<OrcaAnswer> last = Error{ErrorKind::Refused, 0, QStringLiteral("no patient ID")};
        // A candidate whose request failed may be the one ORCA knows: then "no such patient" is
        // not established, and the failure is the answer rather than the last E10.
        std::optional<Error> failure;
        for (int i = 0; i <= 4; ++i) {
            const QString& candidate = candidates[i];
            if (candidate.isEmpty() || (i >= 1 && candidate == candidates[0]))
                continue;
            // The ID is outside text: it enters the XML body escaped.
            const QString body = replaceFirst(templ, placeholder, xmlEscape(candidate));
            last = SendOrcaRequest(path, body);
            const QString prefix = QStringLiteral("IDRetry[%1] ").arg(i) + path + QStringLiteral(" PtID=") + candidate;
            if (!last) {
                failure = last.error();
                log(prefix + QStringLiteral(" -> ResFile empty"));
                // Stopped: the other candidates are not asked.
                if (m_cancel.raised())
                    return *failure;
                continue;
            }
            const QString text = QString::fromUtf8(last->text);
            const bool noSuchPatient = isNoSuchPatientAnswer(text);
            log(prefix + (noSuchPatient ? QStringLiteral(" -> E10") : QStringLiteral(" -> OK")));
            if (text.isEmpty() || !noSuchPatient)
                return last;
        }
        log(QStringLiteral("IDRetry-END api=") + path + QStringLiteral(" all-E10"));
        if (failure)
            return *failure;
        return last;
    } catch (...) {
        return Error{ErrorKind::Unexpected, 0, QStringLiteral("unknown error")};
    }
}

QString WinHttpErrorMessage(const Error& error)
{
    const int code = error.kind == ErrorKind::Transport ? error.code : 0;
    switch (code) {
    case 0:
        return QStringLiteral(
            "サーバーに接続できませんでした。\r\nURLの綴り、インターネット接続、ファイアウォールの設定を確認してください。");
    case 12002:
    case 12152:
        return QStringLiteral(
            "サーバーから応答がありませんでした。\r\nネットワーク接続と接続先URLを確認してください。");
    case 12007:
        return QStringLiteral(
            "URLのサーバー名を解決できませんでした。\r\nURLの綴りと、インターネットに接続できているかを確認してください。");
    case kCancelledRequest:
        return QStringLiteral("通信を中止しました。");
    case 12029:
    case 12030:
    case 12031:
        return QStringLiteral(
            "サーバーに接続できませんでした。\r\nネットワーク接続、URL、ファイアウォールの設定を確認してください。");
    case 12044:
        return QStringLiteral(
            "サーバーからクライアント証明書を要求されましたが、使用できる証明書が見つかりませんでした。\r\n「証明書インポート」から証明書を登録してください。\r\nすでに登録済みの場合は、アプリを実行しているWindowsユーザーと、証明書を登録したユーザーが同じか確認してください。");
    case 12045:
        return QStringLiteral(
            "サーバー証明書の発行元を検証できませんでした。\r\nセキュリティソフトやUTMによる通信の中継、またはパソコンの日付ずれが原因の可能性があります。");
    case 12057:
        return QStringLiteral(
            "サーバー証明書の失効確認ができませんでした。\r\nネットワークまたはプロキシの設定を確認してください。");
    case 12175:
        return QStringLiteral(
            "暗号化通信(TLS)の確立に失敗しました。次の順に確認してください。\r\n1. クライアント証明書がWindowsに登録されているか（「証明書インポート」から登録します）\r\n2. その証明書の有効期限が切れていないか\r\n3. ORCA側の接続元IPアドレス制限に、医院のグローバルIPが登録されているか\r\n4. セキュリティソフトの暗号化通信スキャンが有効になっていないか");
    default:
        return QStringLiteral("通信エラーが発生しました(コード ") + QString::number(code) + QStringLiteral(")。")
            + QStringLiteral("\r\n") + QStringLiteral("URL、ネットワーク接続、証明書を確認してください。");
    }
}

QString HintLine(const Error& error)
{
    QString advice = WinHttpErrorMessage(error);
    // The advice has line breaks for display; replacing them keeps the hint on a single log line.
    advice.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    return QStringLiteral("Hint: ") + advice;
}

bool isRetriedTransportError(int winHttpError)
{
    // Time-outs and broken connections may pass on a second try. An unresolved name (12007), a
    // failed connect (12029) and the certificate and TLS numbers are not in the list, so sendHere
    // reports them after one attempt.
    return winHttpError == 12152 || winHttpError == 12002 || winHttpError == 12030 || winHttpError == 12031;
}

QString percentEncodeId(const QString& id)
{
    // Works on the UTF-8 bytes, so a character outside ASCII becomes several escapes; "12/3"
    // becomes "12%2F3". The result is pure ASCII, which makes fromLatin1 exact.
    return QString::fromLatin1(id.toUtf8().toPercentEncoding());
}
