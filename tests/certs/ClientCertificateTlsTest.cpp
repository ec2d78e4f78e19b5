// SPDX-License-Identifier: MIT
// End to end over TLS: a loopback server that demands a client certificate, the HTTP
// client with the store's provider, the import in between.
#include "net/HttpClient.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "platform/CertStore.h"
#include "settings/CertificateImport.h"

#include "TempHome.h"
#include "TestCertificates.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// What the server saw of the client's certificate (depth 0 of its verification).
std::mutex g_seenMutex;
QString g_seenThumbprint;

int recordClientCertificate(int preverifyOk, X509_STORE_CTX* ctx)
{
    if (X509_STORE_CTX_get_error_depth(ctx) == 0) {
        const std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seenThumbprint = CertStore::thumbprintOf(X509_STORE_CTX_get_current_cert(ctx));
    }
    return preverifyOk;
}

// The cloud form of ORCA: https on 127.0.0.1, a client certificate under the test root is
// required (the clinic's certificate is issued by an intermediate, so the client must send
// the chain), no handshake without one.
class DemandingServer final {
public:
    DemandingServer()
        : m_server([](SSL_CTX& ctx) {
            const QByteArray folder = QFile::encodeName(TestCertificates::folder());
            static const unsigned char context[] = "tolvane-test";
            return SSL_CTX_use_certificate_chain_file(&ctx, (folder + "/server.pem").constData()) == 1
                && SSL_CTX_use_PrivateKey_file(&ctx, (folder + "/server.key").constData(), SSL_FILETYPE_PEM) == 1
                && SSL_CTX_load_verify_locations(&ctx, (folder + "/root-ca.pem").constData(), nullptr) == 1
                && SSL_CTX_set_session_id_context(&ctx, context, sizeof context - 1) == 1
                && (SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                                       &recordClientCertificate),
                    true);
        })
    {
        m_server.Get("/api01rv2/system01lstv2", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<xmlio2><system01lstres/></xmlio2>", "application/xml");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening: connections wait in the backlog until the loop accepts them.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~DemandingServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/api01rv2/system01lstv2").arg(m_port); }
    bool valid() const { return m_server.is_valid() && m_port > 0; }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

class ClientCertificateTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestCertificates::folder().isEmpty());
        ASSERT_TRUE(server.valid());
        {
            const std::lock_guard<std::mutex> lock(g_seenMutex);
            g_seenThumbprint.clear();
        }
        client.setExtraCaFile(TestCertificates::path(QStringLiteral("root-ca.pem")));
        client.setTimeoutSeconds(10);
        client.setClientCertificateProvider(makeClientCertificateProvider());
    }

    Result<HttpResponse> get()
    {
        HttpRequest request;
        request.url = server.url();
        return client.send(request);
    }

    static QString seen()
    {
        const std::lock_guard<std::mutex> lock(g_seenMutex);
        return g_seenThumbprint;
    }

    void import(const QString& name)
    {
        CertStore store;
        ASSERT_EQ(
            CertificateImport::importBytes(TestCertificates::bytes(name), TestCertificates::password(), store).result,
            CertificateImport::Result::Imported);
    }

    TempHome home;
    DemandingServer server;
    HttpClient client;
};

// The settings window's flow: no certificate yet, the 12044 advice; the import drops the
// connections and the next request presents the certificate with its chain.
TEST_F(ClientCertificateTls, NoneGives12044ThenImportReaches200)
{
    const Result<HttpResponse> refused = get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Transport);
    EXPECT_EQ(refused.error().code, 12044);
    EXPECT_TRUE(WinHttpErrorMessage(refused.error())
                    .contains(QStringLiteral("「証明書インポート」から証明書を登録してください。")))
        << refused.error().message.toStdString();
    EXPECT_EQ(home.logMessages(),
              (QStringList{QStringLiteral("ClientCert: 候補 0 件"),
                           QStringLiteral("ClientCert: 使用できる証明書がありません")}));

    class FileUi final : public Ui {
    public:
        Answer messageBox(MessageKind, const QString& text, Buttons) override
        {
            messages.append(text);
            return Answer::Ok;
        }
        QString openFileName(const QString&, const QStringList&) override
        {
            return TestCertificates::path(QStringLiteral("client.p12"));
        }
        std::optional<QString> passwordPrompt(const QString&, const QString&) override
        {
            return TestCertificates::password();
        }
        QString saveFileName(const QString&, const QStringList&, const QString&) override { return {}; }
        QString folderName(const QString&, const QString&) override { return {}; }
        void setBusy(bool) override { }
        void setClipboardText(const QString&) override { }
        bool shellOpen(const QString&) override { return false; }
        bool shellExecute(const QString&, const QString&, const QString&) override { return false; }
        QStringList messages;
    } ui;
    CertificateImport(ui, [this] { client.dropConnections(); }).BtnImportCertClick();
    ASSERT_EQ(ui.messages, QStringList{QStringLiteral("証明書をWindowsストアにインポートしました。\r\n(3件)")});

    const Result<HttpResponse> answered = get();
    ASSERT_TRUE(answered.ok()) << answered.error().message.toStdString();
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(seen(), TestCertificates::thumbprint(QStringLiteral("client.pem")));
    EXPECT_TRUE(home.logMessages().contains(QStringLiteral("ClientCert: [0] を使用")));
}

// Another service's certificate and an expired ORCA one beside the clinic's: the clinic's is
// the one presented, whatever the store's order.
TEST_F(ClientCertificateTls, OrcaCertificateChosenAmongSeveral)
{
    import(QStringLiteral("other.p12"));
    import(QStringLiteral("expired.p12"));
    import(QStringLiteral("client-legacy.p12"));
    const QList<ClientCertificateCandidate> candidates = clientCertificateCandidates();
    ASSERT_EQ(candidates.size(), 3);
    qsizetype clinic = -1;
    qsizetype expired = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates[i].Thumbprint == TestCertificates::thumbprint(QStringLiteral("client.pem")))
            clinic = i;
        if (candidates[i].Thumbprint == TestCertificates::thumbprint(QStringLiteral("expired.pem")))
            expired = i;
    }

    const Result<HttpResponse> answered = get();
    ASSERT_TRUE(answered.ok()) << answered.error().message.toStdString();
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(seen(), TestCertificates::thumbprint(QStringLiteral("client.pem")));
    const QStringList log = home.logMessages();
    EXPECT_EQ(log.first(), QStringLiteral("ClientCert: 候補 3 件"));
    EXPECT_EQ(log.last(), QStringLiteral("ClientCert: [%1] を使用").arg(clinic));
    // The expired one is looked at (and excluded) only when the store lists it first.
    EXPECT_EQ(log.contains(QStringLiteral("ClientCert[%1] 期限切れのため除外").arg(expired)), expired < clinic)
        << log.join(QLatin1Char('\n')).toStdString();
}

// Only an expired certificate: it is offered anyway and the server refuses it. That is a
// refusal of a presented certificate (12175, whose advice names the expiry), not "no
// certificate" (12044).
TEST_F(ClientCertificateTls, OnlyExpiredIsOfferedAndTheServerDecides)
{
    import(QStringLiteral("expired.p12"));

    const Result<HttpResponse> refused = get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 12175) << refused.error().message.toStdString();
    EXPECT_EQ(seen(), TestCertificates::thumbprint(QStringLiteral("expired.pem")));
    const QStringList log = home.logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("ClientCert: 期限内の証明書が無いため[0]を使用")))
        << log.join(QLatin1Char('\n')).toStdString();
}

} // namespace
