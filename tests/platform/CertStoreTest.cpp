// SPDX-License-Identifier: MIT
// The personal store: PKCS #12 import (old and new formats), replace-not-duplicate, key
// protection on disk, enumeration for client authentication, loading with the chain.
#include "platform/CertStore.h"
#include "platform/DataProtection.h"

#include "TempHome.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QStringList thumbprints(const QList<StoredCertificate>& list)
{
    QStringList result;
    for (const StoredCertificate& c : list)
        result.append(c.thumbprint);
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

int modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// A fixture imported as the settings window imports it, through the store alone: the number
// of certificates added, or -1 when the file does not import or the store does not open.
int importFixture(const QString& name, const QString& password)
{
    const std::optional<CertificateSet> set = CertStore::importPkcs12(TestCertificates::bytes(name), password);
    CertStore store;
    if (!set || !store.open())
        return -1;
    int added = 0;
    for (const CertificateWithKey& entry : *set)
        added += store.addReplacingExisting(entry) ? 1 : 0;
    return added;
}

EvpPkeyPtr keyFromPem(const QString& name)
{
    const QByteArray pem = TestCertificates::bytes(name);
    const BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

class CertStoreImport : public ::testing::TestWithParam<const char*> { };

// ORCA hands out both formats: every certificate of the file lands in the store, once, and
// only the clinic's certificate (the one with the key) is a client candidate.
TEST_P(CertStoreImport, EveryCertificateOnceAndTheClientOneIsACandidate)
{
    TempHome home;
    const QString client = TestCertificates::thumbprint(QStringLiteral("client.pem"));
    const QStringList all = sorted({client, TestCertificates::thumbprint(QStringLiteral("orca-ca.pem")),
                                    TestCertificates::thumbprint(QStringLiteral("root-ca.pem"))});

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first import" : "same file again");
        EXPECT_EQ(importFixture(QString::fromLatin1(GetParam()), TestCertificates::password()), 3);
        const CertStore store;
        EXPECT_EQ(thumbprints(store.certificates()), all);
        EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    const QList<StoredCertificate> candidates = CertStore().clientCertificates();
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0].thumbprint, client);
    EXPECT_EQ(candidates[0].subject, QStringLiteral("CN=Clinic 0001, O=Brenmoor Clinic, C=JP"));
    EXPECT_EQ(candidates[0].issuer, QStringLiteral("CN=Intermediate CA, O=ORCA Management Organization, C=JP"));
    EXPECT_TRUE(candidates[0].hasKey);
    EXPECT_GT(candidates[0].expiry, QDateTime::currentDateTime().addYears(9));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CertStoreImport, ::testing::Values("client.p12", "client-legacy.p12"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return QString::fromLatin1(info.param).section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('-')).toStdString();
    });

// The store is the user's alone and never holds a private key in the clear.
TEST(CertStore, KeysAreProtectedAndFilesPrivate)
{
    TempHome home;
    ASSERT_EQ(importFixture(QStringLiteral("client.p12"), TestCertificates::password()), 3);

    const QString folder = CertStore::defaultFolder();
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(DataProtection::privateConfigFolder()), 0700);
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(names.size(), 3);
    for (const QString& name : names)
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + name), 0600) << name.toStdString();

    // The key as the clinic received it (PKCS #8 DER) and its PEM labels appear nowhere.
    EvpPkeyPtr key = keyFromPem(QStringLiteral("client.key"));
    ASSERT_TRUE(key);
    unsigned char* der = nullptr;
    const int derSize = i2d_PrivateKey(key.get(), &der);
    const OpenSslMemory<unsigned char> ownedDer(der);
    ASSERT_GT(derSize, 0);
    const QByteArray clearKey(reinterpret_cast<const char*>(der), derSize);
    // The RSA private exponent's bytes would show even in another encoding: look for any
    // 24-byte window of the DER.
    const QMap<QString, QByteArray> files = TestCertificates::filesUnder(DataProtection::privateConfigFolder());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value().count("PRIVATE KEY-----"), it.value().count("TOLVANE PROTECTED PRIVATE KEY-----"));
        for (qsizetype i = 0; i + 24 <= clearKey.size(); i += 8)
            ASSERT_FALSE(it.value().contains(clearKey.mid(i, 24))) << "clear key bytes at offset " << i;
        ASSERT_FALSE(it.value().contains(clearKey.toBase64().left(40)));
    }
}

TEST(CertStore, LoadsKeyAndChainWithoutTheRoot)
{
    TempHome home;
    ASSERT_EQ(importFixture(QStringLiteral("client-legacy.p12"), TestCertificates::password()), 3);
    std::optional<LoadedCredential> loaded =
        CertStore().loadCredential(TestCertificates::thumbprint(QStringLiteral("client.pem")));
    ASSERT_TRUE(loaded);
    EvpPkeyPtr original = keyFromPem(QStringLiteral("client.key"));
    EXPECT_EQ(EVP_PKEY_eq(loaded->key.get(), original.get()), 1);
    EXPECT_EQ(CertStore::thumbprintOf(loaded->certificate.get()),
              TestCertificates::thumbprint(QStringLiteral("client.pem")));
    ASSERT_EQ(loaded->chain.size(), 1u);
    EXPECT_EQ(CertStore::thumbprintOf(loaded->chain[0].get()),
              TestCertificates::thumbprint(QStringLiteral("orca-ca.pem")));

    // Certificates without a key (the CAs) are never loaded as a credential.
    EXPECT_FALSE(CertStore().loadCredential(TestCertificates::thumbprint(QStringLiteral("orca-ca.pem"))));
}

// A store copied to another user or machine: the certificates are listed, but the keys do
// not open, so nothing is presented.
TEST(CertStore, KeysOfAnotherUserDoNotOpen)
{
    TempHome home;
    ASSERT_EQ(importFixture(QStringLiteral("client.p12"), TestCertificates::password()), 3);
    const QString keyFile = DataProtection::privateConfigFolder() + QStringLiteral("/data-protection.key");
    ASSERT_TRUE(QFile::remove(keyFile));
    EXPECT_EQ(CertStore().clientCertificates().size(), 1);
    EXPECT_FALSE(CertStore().loadCredential(TestCertificates::thumbprint(QStringLiteral("client.pem"))));
}

// A certificate whose extended key usage excludes client authentication is no candidate.
TEST(CertStore, ServerCertificateWithKeyIsNoClientCandidate)
{
    TempHome home;
    ASSERT_EQ(importFixture(QStringLiteral("server.p12"), TestCertificates::password()), 1);
    ASSERT_EQ(importFixture(QStringLiteral("nopass.p12"), QString()), 1);
    const QList<StoredCertificate> all = CertStore().certificates();
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].hasKey && all[1].hasKey);
    EXPECT_EQ(thumbprints(CertStore().clientCertificates()),
              QStringList{TestCertificates::thumbprint(QStringLiteral("other.pem"))});
}

} // namespace
