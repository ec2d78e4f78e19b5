// SPDX-License-Identifier: MIT
// Which files pass as signed by the maker, and the reason given for every file that does not.
#include "updater/signature/InstallerSignature.h"
#include "updater/signature/AuthenticodeReader.h"

#include "Fixtures.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

SignerPolicy makerPolicy()
{
    return {{fixtureThumbprint(u"maker"_s, u"sha1"_s)}, signatureFixture(u"root.pem"_s)};
}

void expectRefused(const QByteArray& file, const SignerPolicy& policy, const QString& reason, const char* what)
{
    const Result<VerifiedSigner> r = VerifyInstallerSignature(file, policy);
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_TRUE(r.error().message.contains(reason))
        << what << ": " << r.error().message.toStdString() << " (expected " << reason.toStdString() << ")";
}

} // namespace

TEST(InstallerSignature, MakerSignedFilesPassWithTheSignersSubjectAndThumbprint)
{
    for (const QString& name : {u"maker.exe"_s, u"maker-pe32.exe"_s, u"two-translations.exe"_s, u"maker-older.exe"_s}) {
        const Result<VerifiedSigner> r = VerifyInstallerSignature(readSignatureFixture(name), makerPolicy());
        ASSERT_TRUE(r.ok()) << name.toStdString() << ": " << r.error().message.toStdString();
        EXPECT_EQ(r->subject, makerSubject());
        EXPECT_EQ(r->sha1Thumbprint, fixtureThumbprint(u"maker"_s, u"sha1"_s));
    }
    EXPECT_EQ(makerSubject(), u"CN=Tolvane Test Maker Code Signing,O=Tolvane Test Maker,ST=東京都,C=JP"_s);
}

TEST(InstallerSignature, EveryOtherFixtureIsRefusedSayingWhy)
{
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"other-publisher.exe", "メーカーの証明書ではありません"},
        // The maker's subject on another key, chained to the same trusted root.
        {"maker-subject-other-key.exe", "メーカーの証明書ではありません"},
        {"tampered.exe", "変更されています"},
        {"damaged-signature.exe", "署名の値が正しくありません"},
        {"unsigned.exe", "コード署名がありません"},
        {"truncated.exe", "途中で切れています"},
        {"not-a-pe.html", "PE 形式"},
        // Maker-signed files that carry unsigned bytes in the certificate table, which the
        // image hash leaves out: after the signature block in its entry, and as a second entry.
        {"inner-payload.exe", "署名の後ろにデータがあります"},
        {"second-entry.exe", "署名以外のデータがあります"},
        // Image and signer digests of SHA-1.
        {"maker-sha1.exe", "ハッシュ方式が弱い"},
        // Rightly signed attributes whose content type is plain data, not Authenticode's.
        {"content-type-data.exe", "内容の種類"},
        // Countersigned at a time that has not come.
        {"countersigned-future.exe", "未来"},
    };
    for (const auto& c : cases)
        expectRefused(readSignatureFixture(QString::fromUtf8(c.file)), makerPolicy(), QString::fromUtf8(c.reason),
                      c.file);
}

// The signature block holds more than what its signer signed: the signer's unsigned attributes,
// the certificate set, the revocation lists and a few fields. None of it may carry data that the check does
// not use and that nobody signed, and no certificate of a chain may rest on SHA-1.
TEST(InstallerSignature, TheSignatureBlockCarriesOnlyWhatTheCheckUses)
{
    const struct {
        const char* file;
        const char* signer; // the certificate whose SHA-1 thumbprint is pinned
        const char* root;
        const char* reason; // nullptr: the file passes
    } cases[] = {
        {"maker.exe", "maker", "root.pem", nullptr},
        // A countersignature of either kind is understood; the time-stamping certificate of
        // the older kind sits in the signature's set.
        {"maker-countersigned.exe", "maker", "root.pem", nullptr},
        {"maker-timestamped.exe", "maker", "root.pem", nullptr},
        // An authority between the root and the signer.
        {"maker-via-ca.exe", "maker-via-ca", "root.pem", nullptr},
        // A root is trusted as itself, whatever its own signature uses.
        {"sha1-root-signed.exe", "maker-via-sha1-root", "sha1-root.pem", nullptr},

        // 1 KiB of data under an attribute the check does not know.
        {"unknown-unsigned-attribute.exe", "maker", "root.pem", "署名されていない属性 2.25.1 は認めません"},
        // The countersignature twice: as two attributes, and as two values of one.
        {"countersigned-twice.exe", "maker", "root.pem", "副署名（PKCS #9）が複数あります"},
        {"countersignature-two-values.exe", "maker", "root.pem", "副署名（PKCS #9）が複数あります"},
        {"timestamped-twice.exe", "maker", "root.pem", "タイムスタンプ（RFC 3161）が複数あります"},
        // A valid countersignature whose countersigner carries 20 kB unsigned attributes.
        {"countersignature-oversized.exe", "maker", "root.pem", "副署名（PKCS #9）が大きすぎます"},
        {"unrelated-certificate.exe", "maker", "root.pem",
         "証明書チェーンで使われていない証明書があります（CN=Another Publisher Code Signing"},
        {"certificate-twice.exe", "maker", "root.pem", "同じ証明書が重複しています"},
        {"revocation-list.exe", "maker", "root.pem", "証明書失効リスト"},
        // 1 KiB of data in fields of the signed data and of its signer that nobody signs: the
        // parameters of the signer's digest algorithm, a second entry in the list of digest
        // algorithms, and the version.
        {"algorithm-parameters.exe", "maker", "root.pem", "確認に使われないパラメーターがあります"},
        {"digest-list.exe", "maker", "root.pem", "ハッシュ方式の一覧が署名者のハッシュ方式と一致しません"},
        {"long-version.exe", "maker", "root.pem", "署名の版が正しくありません"},

        // SHA-1 on the signer's own certificate, and on the authority's between it and the root.
        {"sha1-signed-certificate.exe", "maker-sha1-signed", "root.pem",
         "証明書チェーンの証明書のハッシュ方式が弱いため認めません（CN=Tolvane Test Maker Code Signing"},
        {"sha1-signed-authority.exe", "maker-via-sha1-ca", "root.pem",
         "証明書チェーンの証明書のハッシュ方式が弱いため認めません（CN=Tolvane Test SHA-1 Code Signing CA"},
    };
    for (const auto& c : cases) {
        const SignerPolicy policy{{fixtureThumbprint(QString::fromUtf8(c.signer), u"sha1"_s)},
                                  signatureFixture(QString::fromUtf8(c.root))};
        const QByteArray file = readSignatureFixture(QString::fromUtf8(c.file));
        if (c.reason) {
            expectRefused(file, policy, QString::fromUtf8(c.reason), c.file);
            continue;
        }
        const Result<VerifiedSigner> r = VerifyInstallerSignature(file, policy);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error().message.toStdString();
        EXPECT_EQ(r->sha1Thumbprint, fixtureThumbprint(QString::fromUtf8(c.signer), u"sha1"_s)) << c.file;
    }
}

TEST(InstallerSignature, ThumbprintFormsAndRollOverLists)
{
    const QByteArray maker = readSignatureFixture(u"maker.exe"_s);
    const QString ca = signatureFixture(u"root.pem"_s);
    const QString sha256 = fixtureThumbprint(u"maker"_s, u"sha256"_s);
    EXPECT_TRUE(VerifyInstallerSignature(maker, {{sha256}, ca}).ok());
    EXPECT_TRUE(VerifyInstallerSignature(maker, {{sha256.toLower()}, ca}).ok());
    // During a roll-over the old and the new key are both listed.
    const SignerPolicy both{{fixtureThumbprint(u"other"_s, u"sha1"_s), sha256}, ca};
    EXPECT_TRUE(VerifyInstallerSignature(maker, both).ok());
    EXPECT_TRUE(VerifyInstallerSignature(readSignatureFixture(u"other-publisher.exe"_s), both).ok());
    // A prefix of the thumbprint is not the thumbprint.
    expectRefused(maker, {{sha256.left(40)}, ca}, u"メーカーの証明書ではありません"_s, "prefix");
    expectRefused(maker, {{}, ca}, u"拇印が設定されていない"_s, "empty policy");
}

TEST(InstallerSignature, TheChainMustReachATrustedRootForCodeSigning)
{
    const QByteArray maker = readSignatureFixture(u"maker.exe"_s);
    // The test root is in no system store.
    expectRefused(maker, {{fixtureThumbprint(u"maker"_s, u"sha1"_s)}, QString()}, u"検証できません"_s,
                  "no private root");
    expectRefused(maker, {{fixtureThumbprint(u"maker"_s, u"sha1"_s)}, signatureFixture(u"missing.pem"_s)},
                  u"ルート証明書のファイルを読めません"_s, "missing root file");
    // The maker's own key, but a certificate made for TLS servers.
    expectRefused(readSignatureFixture(u"maker-tls-certificate.exe"_s),
                  {{fixtureThumbprint(u"maker-tls"_s, u"sha1"_s)}, signatureFixture(u"root.pem"_s)},
                  u"コード署名用ではありません"_s, "TLS certificate");
}

// A certificate that has since expired counts as valid at the time a trusted time-stamping
// authority countersigned the signature (RFC 3161 or Authenticode); without a valid
// countersignature, the present time counts.
TEST(InstallerSignature, AnExpiredSignerPassesOnlyWithACountersignatureFromItsValidity)
{
    const SignerPolicy policy{{fixtureThumbprint(u"maker-expired"_s, u"sha1"_s)}, signatureFixture(u"root.pem"_s)};
    for (const QString& name : {u"expired-timestamped.exe"_s, u"expired-countersigned.exe"_s}) {
        const Result<VerifiedSigner> r = VerifyInstallerSignature(readSignatureFixture(name), policy);
        EXPECT_TRUE(r.ok()) << name.toStdString() << ": " << r.error().message.toStdString();
    }
    expectRefused(readSignatureFixture(u"expired.exe"_s), policy, u"expired"_s, "no countersignature");

    // A countersignature whose signing time was changed afterwards is no countersignature.
    QByteArray moved = readSignatureFixture(u"expired-countersigned.exe"_s);
    // The signer's own signing time comes first; the countersignature's is the last one.
    const qsizetype at = moved.lastIndexOf("100501000000Z");
    ASSERT_GT(at, moved.indexOf("100501000000Z"));
    moved[at + 3] = '6';
    expectRefused(moved, policy, u"expired"_s, "changed signing time");
    // Nor is one by a certificate that is not for time stamping.
    expectRefused(readSignatureFixture(u"expired-countersigned-not-tsa.exe"_s), policy, u"expired"_s, "not a TSA");
    // Nor one whose time-stamping certificate the root signed with SHA-1, of either kind.
    for (const char* name : {"expired-countersigned-sha1-tsa.exe", "expired-timestamped-sha1-tsa.exe"})
        expectRefused(readSignatureFixture(QString::fromUtf8(name)), policy, u"expired"_s, name);
}

// PE32+ and PE32 place the data directories differently.
TEST(InstallerSignature, OnlyTheCheckSumAndTheSignatureAreOutsideTheHash)
{
    for (const QString& name : {u"maker.exe"_s, u"maker-pe32.exe"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray maker = readSignatureFixture(name);
        const Result<Authenticode::PeLayout> layout = Authenticode::readPeLayout(maker);
        ASSERT_TRUE(layout.ok()) << layout.error().message.toStdString();

        // Windows rewrites the CheckSum freely: it is not signed.
        QByteArray checksum = maker;
        checksum[layout->checkSumAt] = char(checksum[layout->checkSumAt] ^ 0x5A);
        EXPECT_TRUE(VerifyInstallerSignature(checksum, makerPolicy()).ok());

        // One changed byte in the headers, just before and after the skipped fields, or just
        // before the table is a changed image.
        for (const qsizetype at :
             {qsizetype(0x40), layout->checkSumAt - 1, layout->checkSumAt + 4, layout->certificateEntryAt - 1,
              layout->certificateEntryAt + 8, layout->tableAt - 1}) {
            QByteArray changed = maker;
            changed[at] = char(changed[at] ^ 0x01);
            EXPECT_FALSE(VerifyInstallerSignature(changed, makerPolicy()).ok()) << "offset " << at;
        }

        // Bytes after the certificate table are signed by nobody.
        expectRefused(maker + "MZ payload", makerPolicy(), u"署名されていないデータ"_s, "appended");
    }
}

// Every cut of a signed file is refused, and none reads outside the bytes it was given.
TEST(InstallerSignature, EveryTruncationIsRefused)
{
    const QByteArray maker = readSignatureFixture(u"maker.exe"_s);
    for (qsizetype length = 0; length < maker.size(); ++length) {
        const QByteArray cut = maker.left(length); // a copy of its own, so a read past it is seen
        ASSERT_FALSE(VerifyInstallerSignature(cut, makerPolicy()).ok()) << "length " << length;
    }
}

TEST(InstallerSignature, TheInstallationsPolicy)
{
    TempHome home;
    home.writeFile(u"user.ini"_s, "[UPDATE]\nSIGNER= ab12 , CD34,,\nSIGNCA=keys/root.pem\n");
    const SignerPolicy fromIni = signerPolicyFrom(QString(), true, home.path());
    EXPECT_EQ(fromIni.thumbprints, QStringList({u"AB12"_s, u"CD34"_s}));
    EXPECT_EQ(fromIni.extraCaFile, home.path() + u"keys/root.pem"_s);

    // Compiled-in thumbprints are the policy: user.ini names neither signer nor root then.
    for (const bool fromSettings : {true, false}) {
        const SignerPolicy compiled = signerPolicyFrom(u"ee55, ff66"_s, fromSettings, home.path());
        EXPECT_EQ(compiled.thumbprints, QStringList({u"EE55"_s, u"FF66"_s}));
        EXPECT_EQ(compiled.extraCaFile, QString());
    }

    // A build with neither reads no key of user.ini and refuses even a maker-signed file,
    // saying why.
    home.writeFile(u"user.ini"_s,
                   "[UPDATE]\nSIGNER=" + fixtureThumbprint(u"maker"_s, u"sha1"_s).toUtf8()
                       + "\nSIGNCA=" + signatureFixture(u"root.pem"_s).toUtf8() + "\n");
    const SignerPolicy neither = signerPolicyFrom(QString(), false, home.path());
    EXPECT_TRUE(neither.thumbprints.isEmpty());
    EXPECT_EQ(neither.extraCaFile, QString());
    expectRefused(readSignatureFixture(u"maker.exe"_s), neither, u"拇印が設定されていない"_s, "no signers");
    EXPECT_TRUE(
        VerifyInstallerSignature(readSignatureFixture(u"maker.exe"_s), signerPolicyFrom(QString(), true, home.path()))
            .ok());

    home.writeFile(u"user.ini"_s, "[UPDATE]\nSIGNCA=/etc/tolvane/root.pem\n");
    const SignerPolicy absolute = signerPolicyFrom(QString(), true, home.path());
    EXPECT_TRUE(absolute.thumbprints.isEmpty());
    EXPECT_EQ(absolute.extraCaFile, u"/etc/tolvane/root.pem"_s);
}
