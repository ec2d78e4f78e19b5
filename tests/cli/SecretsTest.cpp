// SPDX-License-Identifier: MIT
// A clinic's day in short against orca-sim's cloud form (settings saved, the certificate
// imported, the reception list, a patient opened, the checkup export), then every file it left
// in the installation folder and the private configuration folder searched for the API key and
// for the certificate's private key in the clear.
#include "cli/ExportCommand.h"
#include "cli/PatientCommands.h"
#include "cli/ReceptionCommand.h"
#include "settings/CertificateImport.h"
#include "settings/SettingValues.h"

#include "core/Settings.h"
#include "platform/CertStore.h"

#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "OrcaSimProcess.h"
#include "RecordingUi.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kApiUser = QStringLiteral("ormaster");
// Not the demo key: a value no program text holds, so every find is a leak of this run.
const QString kApiKey = QStringLiteral("Kx7-clinic-secret-93qZ");

struct Needle {
    QString form;
    QByteArray bytes;
};

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// The API key as it could end up in a file: as text in the usual encodings, base64 on its own
// and as the Basic credentials of a request header.
QList<Needle> apiKeyNeedles(const QString& key)
{
    const QString basic = QString::fromLatin1((kApiUser + QLatin1Char(':') + key).toUtf8().toBase64());
    const QString base64 = QString::fromLatin1(key.toUtf8().toBase64(QByteArray::OmitTrailingEquals));
    QList<Needle> needles;
    for (const auto& [name, text] :
         {std::pair{QStringLiteral("API key"), key}, std::pair{QStringLiteral("API key in base64"), base64},
          std::pair{QStringLiteral("Basic credentials"), basic}}) {
        needles.append({name + QStringLiteral(" (UTF-8)"), text.toUtf8()});
        needles.append({name + QStringLiteral(" (UTF-16LE)"), utf16(text, false)});
        needles.append({name + QStringLiteral(" (UTF-16BE)"), utf16(text, true)});
    }
    return needles;
}

// The private key of a PEM file in its clear encodings: the DER (PKCS #8 and the RSA
// structure), the first line of a PEM body holding it, and the private exponent itself, which
// any container of the clear key carries.
QList<Needle> privateKeyNeedles(const QByteArray& pem)
{
    QList<Needle> needles;
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return needles;
    unsigned char* der = nullptr;
    const int plainLength = i2d_PrivateKey(key, &der); // the key type's own form: RSAPrivateKey
    if (plainLength > 0) {
        const QByteArray bytes(reinterpret_cast<const char*>(der), plainLength);
        needles.append({QStringLiteral("private key (DER)"), bytes});
        needles.append({QStringLiteral("private key (PEM body)"), bytes.left(48).toBase64()});
    }
    OPENSSL_free(der);
    der = nullptr;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    const int infoLength = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : 0;
    if (infoLength > 0) {
        const QByteArray bytes(reinterpret_cast<const char*>(der), infoLength);
        needles.append({QStringLiteral("private key (PKCS #8 DER)"), bytes});
        needles.append({QStringLiteral("private key (PKCS #8 PEM body)"), bytes.left(48).toBase64()});
    }
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1) {
        QByteArray bytes(BN_num_bytes(d), '\0');
        BN_bn2bin(d, reinterpret_cast<unsigned char*>(bytes.data()));
        needles.append({QStringLiteral("private exponent"), bytes});
    }
    BN_free(d);
    EVP_PKEY_free(key);
    return needles;
}

// "file: form" for every needle found in a file below the folders, and for every clear PEM
// private-key block (a key sealed by the data protection has a label of its own).
QStringList leaksIn(const QStringList& folders, const QList<Needle>& needles, QStringList* scanned)
{
    static const QRegularExpression clearPem(QStringLiteral("-----BEGIN ((RSA|EC|DSA) )?PRIVATE KEY-----"));
    QStringList leaks;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                leaks.append(path + QStringLiteral(": unreadable"));
                continue;
            }
            const QByteArray content = file.readAll();
            scanned->append(path);
            for (const Needle& needle : needles) {
                if (content.contains(needle.bytes))
                    leaks.append(path + QStringLiteral(": ") + needle.form);
            }
            if (QString::fromLatin1(content).contains(clearPem))
                leaks.append(path + QStringLiteral(": PEM private key"));
        }
    }
    return leaks;
}

} // namespace

// The search itself finds each form it looks for.
TEST(SecretsScan, FindsEveryFormOfTheSecrets)
{
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    const QList<Needle> keyNeedles = privateKeyNeedles(TestCertificates::bytes(QStringLiteral("client.key")));
    ASSERT_EQ(keyNeedles.size(), 5); // the test key could be read, in every form
    const QList<Needle> needles = apiKeyNeedles(kApiKey) + keyNeedles;
    // A clear PEM label is a finding of its own, whatever key the block holds.
    const QList<Needle> planted =
        needles + QList<Needle>{{QStringLiteral("PEM label"), QByteArray("-----BEGIN RSA PRIVATE KEY-----\n")}};
    for (const Needle& plant : planted) {
        SCOPED_TRACE(plant.form.toStdString());
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("sub/dump.bin")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("prefix " + plant.bytes + " suffix");
        file.close();
        QStringList scanned;
        EXPECT_FALSE(leaksIn({dir.path()}, needles, &scanned).isEmpty());
    }
}

TEST(SecretsScan, NoApiKeyOrPrivateKeyInTheClearAfterADemoDay)
{
    TempHome home;
    ASSERT_FALSE(TestCertificates::folder().isEmpty());
    // The counters are read over a connection of the test's own, with the clinic's certificate
    // and the intermediate CA that issued it.
    QTemporaryDir controlDir;
    const QString controlCert = controlDir.filePath(QStringLiteral("control.pem"));
    {
        QFile file(controlCert);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TestCertificates::bytes(QStringLiteral("client.pem"))
                   + TestCertificates::bytes(QStringLiteral("orca-ca.pem")));
    }
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    sim.setTls(TestCertificates::path(QStringLiteral("root-ca.pem")), controlCert,
               TestCertificates::path(QStringLiteral("client.key")));
    ASSERT_TRUE(sim.start({QStringLiteral("--tls-cert"), TestCertificates::path(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), TestCertificates::path(QStringLiteral("server.key")),
                           QStringLiteral("--client-ca"), TestCertificates::path(QStringLiteral("root-ca.pem")),
                           QStringLiteral("--user"), kApiUser, QStringLiteral("--key"), kApiKey,
                           QStringLiteral("--today"), kDemoToday.toString(Qt::ISODate)}))
        << sim.errorText().toStdString();

    // The settings window: values typed in and saved as its close saves them.
    SettingValues values = SettingValues::load();
    values.URL = sim.baseUrl();
    values.APIUSER = kApiUser;
    values.APIKEY = kApiKey;
    values.KIKANCD = QStringLiteral("1234567");
    values.CHCK = ConnectionKind::Cloud;
    EXPECT_EQ(values.save(), QStringList());
    // The test root stands in for the public CA that signs the real server.
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"),
                              TestCertificates::path(QStringLiteral("root-ca.pem")))
                    .ok());

    CertStore store;
    ASSERT_EQ(CertificateImport::importBytes(TestCertificates::bytes(QStringLiteral("client.p12")),
                                             TestCertificates::password(), store)
                  .result,
              CertificateImport::Result::Imported);

    RecordingUi ui;
    FixedClock clock{QDateTime(kDemoToday, QTime(10, 0))};
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    ASSERT_EQ(runReception({}, out, err, ui, clock), 0) << errText.toStdString();
    out.flush();
    ASSERT_FALSE(outText.isEmpty()); // the demo clinic has patients today
    ASSERT_EQ(runPatient({QStringLiteral("00001")}, out, err, ui, clock), 0) << errText.toStdString();
    const QString csv = home.file(QStringLiteral("checkups.csv"));
    ASSERT_EQ(
        runExportCheckups({csv, QStringLiteral("--mode"), QStringLiteral("full")}, err, clock, ProgressStyle::Lines), 0)
        << errText.toStdString();
    ASSERT_TRUE(QFile::exists(csv));
    // The requests reached the server, which takes none without the imported certificate.
    EXPECT_GT(sim.stats().value(QStringLiteral("requests")).toInt(), 3);

    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_FALSE(config.isEmpty());
    QStringList scanned;
    const QStringList leaks = leaksIn(
        {home.path(), config},
        apiKeyNeedles(kApiKey) + privateKeyNeedles(TestCertificates::bytes(QStringLiteral("client.key"))), &scanned);
    EXPECT_EQ(leaks, QStringList());
    // What the run must have written, so the search had them to look through.
    for (const QString& expected : {QStringLiteral("user.ini"), QStringLiteral("Log.txt"),
                                    QStringLiteral("PatientCache.csv"), QStringLiteral("checkups.csv")})
        EXPECT_TRUE(scanned.contains(home.file(expected))) << expected.toStdString();
    EXPECT_TRUE(std::any_of(scanned.begin(), scanned.end(), [](const QString& path) {
        return path.contains(QStringLiteral("/certstore/"));
    })) << scanned.join(QLatin1Char('\n')).toStdString();
}
