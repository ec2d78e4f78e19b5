// SPDX-License-Identifier: MIT
// The choice of the client certificate: order of preference and the log it writes.
#include "orca/ClientCertificate.h"
#include "platform/CertStore.h"
#include "settings/CertificateImport.h"

#include "FixedClock.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <QFile>

#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0, 0));
const QDateTime kValid(QDate(2026, 3, 31), QTime(23, 59, 59));
const QDateTime kExpired(QDate(2024, 3, 31), QTime(23, 59, 59));

const QString kOrcaIssuer = QStringLiteral("CN=Intermediate CA, O=ORCA Management Organization, C=JP");
const QString kOtherIssuer = QStringLiteral("CN=Other Service CA, O=Other Service, C=JP");

ClientCertificateCandidate candidate(const QString& subject, const QString& issuer, const QDateTime& expiry)
{
    return {subject, issuer, expiry, QString()};
}

struct ChoiceCase {
    const char* name;
    QList<ClientCertificateCandidate> candidates;
    int expected;
    QStringList log;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChooseClientCertificateTable : public ::testing::TestWithParam<ChoiceCase> { };

TEST_P(ChooseClientCertificateTable, ChoosesAndLogs)
{
    const ChoiceCase& c = GetParam();
    TempHome home;
    const FixedClock clock(kNow);
    EXPECT_EQ(ChooseClientCertificate(c.candidates, clock), c.expected);
    EXPECT_EQ(home.logMessages(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseClientCertificateTable,
    ::testing::Values(
        ChoiceCase{"ExpiredOrcaSkipped_CapitalOrcaInSubjectChosen",
                   {candidate("CN=Clinic 0001 Old, O=Brenmoor Clinic, C=JP", kOrcaIssuer, kExpired),
                    candidate("CN=Clinic 0001 Billing, O=Other Service, C=JP", kOtherIssuer, kValid),
                    candidate("CN=WEBORCA Clinic 0001, C=JP", kOtherIssuer, kValid)},
                   2,
                   {"ClientCert: 候補 3 件",
                    "ClientCert[0] Subject=CN=Clinic 0001 Old, O=Brenmoor Clinic, C=JP Issuer=" + kOrcaIssuer
                        + " Expiry=2024/03/31",
                    "ClientCert[0] 期限切れのため除外",
                    "ClientCert[1] Subject=CN=Clinic 0001 Billing, O=Other Service, C=JP Issuer=" + kOtherIssuer
                        + " Expiry=2026/03/31",
                    "ClientCert[2] Subject=CN=WEBORCA Clinic 0001, C=JP Issuer=" + kOtherIssuer + " Expiry=2026/03/31",
                    "ClientCert: [2] を使用"}},
        ChoiceCase{"NoKeyword_FirstUnexpired",
                   {candidate("CN=A", kOtherIssuer, kValid), candidate("CN=B", kOtherIssuer, kValid)},
                   0,
                   {"ClientCert: 候補 2 件", "ClientCert[0] Subject=CN=A Issuer=" + kOtherIssuer + " Expiry=2026/03/31",
                    "ClientCert[1] Subject=CN=B Issuer=" + kOtherIssuer + " Expiry=2026/03/31",
                    "ClientCert: [0] を使用"}},
        ChoiceCase{"AllExpired_FirstAnyway",
                   {candidate("CN=A", kOrcaIssuer, kExpired), candidate("CN=B", kOrcaIssuer, kExpired)},
                   0,
                   {"ClientCert: 候補 2 件", "ClientCert[0] Subject=CN=A Issuer=" + kOrcaIssuer + " Expiry=2024/03/31",
                    "ClientCert[0] 期限切れのため除外",
                    "ClientCert[1] Subject=CN=B Issuer=" + kOrcaIssuer + " Expiry=2024/03/31",
                    "ClientCert[1] 期限切れのため除外", "ClientCert: 期限内の証明書が無いため[0]を使用",
                    "ClientCert: [0] を使用"}},
        ChoiceCase{"UnknownExpiryCountsAsValid_IssuerKeywordChosen",
                   {candidate("CN=A", kOtherIssuer, kValid), candidate("CN=B", "CN=JMARI Client CA", QDateTime())},
                   1,
                   {"ClientCert: 候補 2 件", "ClientCert[0] Subject=CN=A Issuer=" + kOtherIssuer + " Expiry=2026/03/31",
                    "ClientCert[1] Subject=CN=B Issuer=CN=JMARI Client CA Expiry=1899/12/30",
                    "ClientCert: [1] を使用"}},
        ChoiceCase{"EmptyList", {}, -1, {"ClientCert: 候補 0 件", "ClientCert: 使用できる証明書がありません"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Which names count: "orca" anywhere, the other keywords in the issuer only; expiry is
// exclusive ("now is later than the expiry").
TEST(ChooseClientCertificate, KeywordsAndExpiryBoundary)
{
    const struct {
        const char* trace;
        ClientCertificateCandidate second;
        int expected;
    } cases[] = {
        {"medical association domain in issuer", candidate("CN=B", "CN=Client CA, DC=med.or.jp", kValid), 1},
        {"orcamo in issuer", candidate("CN=B", "CN=ca.orcamo.example", kValid), 1},
        {"nichii in issuer", candidate("CN=B", "O=NICHII", kValid), 1},
        {"nichii in subject only", candidate("CN=nichii user", kOtherIssuer, kValid), 0},
        {"jmari in subject only", candidate("CN=jmari user", kOtherIssuer, kValid), 0},
        {"orca in subject", candidate("CN=orca user", kOtherIssuer, kValid), 1},
        {"expires exactly now: still valid", candidate("CN=B", kOrcaIssuer, kNow), 1},
        {"expired a second ago", candidate("CN=B", kOrcaIssuer, kNow.addSecs(-1)), 0},
        {"full-width ORCA is not the keyword", candidate("CN=ＯＲＣＡ", kOtherIssuer, kValid), 0},
    };
    const FixedClock clock(kNow);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TempHome home;
        EXPECT_EQ(ChooseClientCertificate({candidate("CN=A", kOtherIssuer, kValid), c.second}, clock), c.expected);
    }
}

TEST(NetHTTPClient1NeedClientCertificate, SetsIndexOnlyWhenThereIsAChoice)
{
    TempHome home;
    int index = 7;
    NetHTTPClient1NeedClientCertificate({}, index);
    EXPECT_EQ(index, 7);

    NetHTTPClient1NeedClientCertificate(
        {candidate("CN=A", kOtherIssuer, QDateTime()), candidate("CN=B", kOrcaIssuer, QDateTime())}, index);
    EXPECT_EQ(index, 1);
}

// The whole order of preference, of which the choice is the first: the unexpired candidates
// with a keyword, the other unexpired ones, then the expired ones, each in list order.
TEST(ClientCertificatePreferenceOrder, KeywordThenUnexpiredThenExpired)
{
    const FixedClock clock(kNow);
    const struct {
        const char* trace;
        QList<ClientCertificateCandidate> candidates;
        QList<int> order;
    } cases[] = {
        {"mixed",
         {candidate("CN=A", kOrcaIssuer, kExpired), candidate("CN=B", kOtherIssuer, kValid),
          candidate("CN=C", kOrcaIssuer, kValid), candidate("CN=D", kOtherIssuer, QDateTime()),
          candidate("CN=E", kOtherIssuer, kExpired), candidate("CN=orca F", kOtherIssuer, kValid)},
         {2, 5, 1, 3, 0, 4}},
        {"all expired", {candidate("CN=A", kOtherIssuer, kExpired), candidate("CN=B", kOrcaIssuer, kExpired)}, {0, 1}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TempHome home;
        EXPECT_EQ(ClientCertificatePreferenceOrder(c.candidates, clock), c.order);
        EXPECT_EQ(ChooseClientCertificate(c.candidates, clock), c.order.value(0, -1));
    }
}

// The store file of a certificate with its protected key spoilt, as a key made by another
// user or on another machine is: the certificate is listed, its key does not open.
void spoilKey(const QString& pemName)
{
    QFile file(CertStore::defaultFolder() + QLatin1Char('/') + TestCertificates::thumbprint(pemName)
               + QStringLiteral(".pem"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    const QByteArray begin = "-----BEGIN TOLVANE PROTECTED PRIVATE KEY-----\n";
    const qsizetype at = text.indexOf(begin);
    ASSERT_GE(at, 0);
    const qsizetype body = at + begin.size() + 8;
    text[body] = text[body] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(text), text.size());
}

// When the chosen certificate's key cannot be opened, the next candidate in the order of
// preference is presented; only when no key opens does the handshake go on without one.
TEST(ClientCertificateProvider, KeyThatCannotBeOpenedFallsToTheNextCandidate)
{
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    const QString client = QStringLiteral("client.pem");   // ORCA's issuer: first choice
    const QString other = QStringLiteral("other.pem");     // another service: second
    const QString expired = QStringLiteral("expired.pem"); // ORCA's issuer, expired: last
    const struct {
        const char* trace;
        QStringList spoilt;
        QString presented; // empty: nothing
    } cases[] = {
        {"all open", {}, client},
        {"first choice spoilt", {client}, other},
        {"both unexpired spoilt", {client, other}, expired},
        {"every key spoilt", {client, other, expired}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TempHome home;
        for (const char* p12 : {"client.p12", "other.p12", "expired.p12"}) {
            CertStore store;
            ASSERT_EQ(CertificateImport::importBytes(TestCertificates::bytes(QString::fromLatin1(p12)),
                                                     TestCertificates::password(), store)
                          .result,
                      CertificateImport::Result::Imported);
        }
        for (const QString& pem : c.spoilt)
            spoilKey(pem);
        const QList<ClientCertificateCandidate> candidates = clientCertificateCandidates();
        ASSERT_EQ(candidates.size(), 3);
        const auto indexOf = [&candidates](const QString& pem) {
            for (int i = 0; i < candidates.size(); ++i) {
                if (candidates[i].Thumbprint == TestCertificates::thumbprint(pem))
                    return i;
            }
            return -1;
        };

        const std::unique_ptr<ClientCredential> credential = makeClientCertificateProvider()();
        if (c.presented.isEmpty()) {
            EXPECT_FALSE(credential);
        } else {
            ASSERT_TRUE(credential);
            EXPECT_EQ(CertStore::thumbprintOf(credential->certificate()), TestCertificates::thumbprint(c.presented));
        }
        // Each spoilt key tried is named; the last line names the one presented.
        const QStringList log = home.logMessages();
        for (const QString& pem : c.spoilt) {
            EXPECT_TRUE(log.contains(QStringLiteral("ClientCert: [%1] の秘密鍵を読めません").arg(indexOf(pem))))
                << log.join(QLatin1Char('\n')).toStdString();
        }
        if (!c.presented.isEmpty()) {
            EXPECT_EQ(log.last(), QStringLiteral("ClientCert: [%1] を使用").arg(indexOf(c.presented)));
        }
    }
}

} // namespace
