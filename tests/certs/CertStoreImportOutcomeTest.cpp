// SPDX-License-Identifier: MIT
// What the certificate import reports when the store cannot take a file.
#include "settings/CertificateImport.h"

#include "platform/CertStore.h"

#include "TempHome.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

CertificateImport::Outcome importFixture(const QString& name, const QString& password)
{
    CertStore store;
    return CertificateImport::importBytes(TestCertificates::bytes(name), password, store);
}

TEST(CertStore, FailedImportLeavesTheStoreAsItWas)
{
    TempHome home;
    ASSERT_EQ(importFixture(QStringLiteral("client.p12"), TestCertificates::password()).count, 3);
    const QMap<QString, QByteArray> before = TestCertificates::filesUnder(CertStore::defaultFolder());

    const struct {
        const char* trace;
        QByteArray bytes;
        QString password;
    } cases[] = {
        {"wrong password", TestCertificates::bytes(QStringLiteral("other.p12")), QStringLiteral("wrong")},
        {"empty password for a protected file", TestCertificates::bytes(QStringLiteral("other.p12")), QString()},
        {"not a PKCS #12 file", TestCertificates::bytes(QStringLiteral("client.pem")), TestCertificates::password()},
        {"truncated file", TestCertificates::bytes(QStringLiteral("other.p12")).left(200),
         TestCertificates::password()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        CertStore store;
        EXPECT_EQ(CertificateImport::importBytes(c.bytes, c.password, store).result,
                  CertificateImport::Result::ImportFailed);
        EXPECT_EQ(TestCertificates::filesUnder(CertStore::defaultFolder()), before);
    }
}

TEST(CertStore, StoreThatCannotBeCreatedIsReported)
{
    TempHome home;
    // The private configuration folder's place is taken by a file.
    const QString blocker = home.file(QStringLiteral("not-a-folder"));
    home.writeFile(QStringLiteral("not-a-folder"), "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    EXPECT_EQ(importFixture(QStringLiteral("client.p12"), TestCertificates::password()).result,
              CertificateImport::Result::StoreUnavailable);
}

// Certificates the store cannot save: the user is told so, with the file and the reason,
// instead of hearing that the file held nothing to import.
TEST(CertStore, CertificatesThatCannotBeSaved_AreReportedWithFileAndReason)
{
    QStringList names;
    {
        TempHome first;
        ASSERT_EQ(importFixture(QStringLiteral("client.p12"), TestCertificates::password()).count, 3);
        names = QDir(CertStore::defaultFolder()).entryList(QDir::Files);
    }
    ASSERT_EQ(names.size(), 3);
    TempHome home;
    CertStore store;
    ASSERT_TRUE(store.open().ok());
    const QString folder = CertStore::defaultFolder();
    for (const QString& name : names)
        ASSERT_TRUE(QDir(folder).mkdir(name)); // a folder in each certificate file's place

    const CertificateImport::Outcome outcome =
        importFixture(QStringLiteral("client.p12"), TestCertificates::password());
    EXPECT_EQ(outcome.result, CertificateImport::Result::StoreWriteFailed);
    EXPECT_EQ(outcome.count, 0);
    Ui::MessageKind kind{};
    QString text;
    ASSERT_TRUE(CertificateImport::messageFor(outcome, kind, text));
    EXPECT_EQ(kind, Ui::MessageKind::Error);
    const QString head =
        QStringLiteral("証明書を証明書ストアに保存できませんでした。\r\nファイルを保存できませんでした: ") + folder
        + QLatin1Char('/');
    const QString tail = QStringLiteral("（理由: 同じ名前のフォルダーがあります）");
    ASSERT_TRUE(text.startsWith(head) && text.endsWith(tail)) << text.toStdString();
    EXPECT_TRUE(names.contains(text.mid(head.size(), text.size() - head.size() - tail.size()))) << text.toStdString();
}

} // namespace
