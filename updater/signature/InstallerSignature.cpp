// SPDX-License-Identifier: MIT
#include "InstallerSignature.h"

#include "AuthenticodeReader.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#ifndef TOLVANE_SIGNER_THUMBPRINTS
// Applies when the build defines no list. A build's own value must be a string literal, since
// QStringLiteral wraps it, with its thumbprints separated by commas.
#define TOLVANE_SIGNER_THUMBPRINTS ""
#endif
#ifndef TOLVANE_SIGNERS_FROM_SETTINGS
// With 0, signerPolicyFrom returns before it reads SIGNER or SIGNCA from the settings.
#define TOLVANE_SIGNERS_FROM_SETTINGS 0
#endif

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;
using TsVerifyPtr = std::unique_ptr<TS_VERIFY_CTX, Freer<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Freer<TS_TST_INFO, TS_TST_INFO_free>>;
// The stack only: its certificates belong to the PKCS #7 block.
struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
// The stack and a reference to each of its certificates, as X509_STORE_CTX_get1_chain gives it.
struct ChainFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;

Error refused(const QString& why)
{
    return Error{ErrorKind::Refused, 0, why};
}

// The digests a signature may use: SHA-1 and older are broken for signatures.
bool strongDigest(int nid)
{
    // A list of what is allowed: a digest OpenSSL does not know yields NID_undef and is refused
    // like SHA-1.
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

bool strongDigest(const X509_ALGOR* algorithm)
{
    return algorithm && strongDigest(OBJ_obj2nid(algorithm->algorithm));
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// Hashes the certificate's whole DER encoding, so another certificate with the same subject gives
// another value. Empty on failure.
QByteArray thumbprint(X509* certificate, const EVP_MD* algorithm)
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (X509_digest(certificate, algorithm, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        return {};
    digest.resize(length);
    return digest;
}

// RFC 2253 order; UTF-8 characters as they are. Control characters stay escaped so that the
// subject cannot break a log or output line.
QString subjectText(X509* certificate)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Taking out these two flags leaves non-ASCII characters and also commas unescaped. The result
    // is for people to read, not for splitting back into name parts.
    const unsigned long flags = XN_FLAG_RFC2253 & ~(ASN1_STRFLGS_ESC_MSB | ASN1_STRFLGS_ESC_2253);
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0, flags) < 0)
        return {};
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, which has no guaranteed NUL at its end.
    // fromUtf8 copies by length before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, length);
}

// Takes the newest error and empties the thread's queue, so that a later message does not report
// an old failure. Returns empty text when nothing was queued.
QString openSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// The store a signer must chain to: the system's trusted roots and the optional private root.
Result<StorePtr> trustStore(const QString& extraCaFile)
{
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1)
        return refused(QStringLiteral("信頼するルート証明書を読めません"));
    if (!extraCaFile.isEmpty()) {
        const QByteArray path = QFile::encodeName(extraCaFile);
        // Adds to the system roots already in the store and does not replace them.
        if (X509_STORE_load_file(store.get(), path.constData()) != 1) {
            ERR_clear_error();
            return refused(QStringLiteral("信頼するルート証明書のファイルを読めません: ") + extraCaFile);
        }
    }
    // Emptied on success as well, so that leftovers from loading do not turn up in a later
    // openSslReason.
    ERR_clear_error();
    return store;
}

std::optional<time_t> timeOf(const ASN1_TIME* when)
{
    struct tm broken { };
    // The null test matters: ASN1_TIME_to_tm takes a null time to mean the current time and would
    // succeed.
    if (!when || ASN1_TIME_to_tm(when, &broken) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The fields are in UTC. mktime would read them as local time and, at UTC+9, give a result
    // nine hours too early.
    return timegm(&broken);
}

// A chain that X509_verify_cert built: the certificate it started from first, the trusted root
// last.
std::optional<ChainPtr> verifiedChain(X509_STORE* store, X509* leaf, STACK_OF(X509) * untrusted, int purpose,
                                      std::optional<time_t> at = std::nullopt)
{
    StoreContextPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store, leaf, untrusted) != 1
        || X509_STORE_CTX_set_purpose(context.get(), purpose) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    if (at)
        X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()), *at);
    if (X509_verify_cert(context.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return ChainPtr(X509_STORE_CTX_get1_chain(context.get()));
}

// The first certificate of a verified chain that its issuer signed with SHA-1 or another weak
// digest, or with one that cannot be told; nullptr when there is none. The chain's root is
// trusted as itself, from the trust store: its signature on itself is not judged.
X509* weaklySignedCertificate(STACK_OF(X509) * chain)
{
    const int count = sk_X509_num(chain);
    for (int i = 0; i < count; ++i) {
        X509* certificate = sk_X509_value(chain, i);
        if (i == count - 1 && X509_self_signed(certificate, 0) == 1)
            continue;
        int digest = NID_undef;
        if (X509_get_signature_info(certificate, &digest, nullptr, nullptr, nullptr) != 1 || !strongDigest(digest)) {
            ERR_clear_error();
            return certificate;
        }
    }
    return nullptr;
}

bool inChain(STACK_OF(X509) * chain, const X509* certificate)
{
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        if (X509_cmp(sk_X509_value(chain, i), certificate) == 0)
            return true;
    }
    return false;
}

// 1.3.6.1.4.1.311.3.3.1: an RFC 3161 time-stamp token as an unsigned attribute of the signer.
constexpr char kRfc3161Timestamp[] = "1.3.6.1.4.1.311.3.3.1";

// The largest unsigned attribute of the signer the check reads. An Authenticode countersignature
// is under a kilobyte; a time-stamp token, which carries the certificates of its authority's
// chain, a few kilobytes.
constexpr int kUnsignedAttributeLimit = 16 * 1024;

// Nothing in the signer's unsigned attributes is covered by its signature: whatever they hold
// travels with the file unchecked unless the check reads it. Only the two kinds of
// countersignature are read, one of each at most, of bounded size.
std::optional<Error> unsignedAttributeFault(const PKCS7_SIGNER_INFO* signer)
{
    STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    bool seenCountersignature = false;
    bool seenTimestamp = false;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        char oid[80] = "";
        if (OBJ_obj2txt(oid, sizeof oid, type, 1) <= 0)
            ERR_clear_error();
        QString name;
        bool* seen = nullptr;
        if (OBJ_obj2nid(type) == NID_pkcs9_countersignature) {
            name = QStringLiteral("副署名（PKCS #9）");
            seen = &seenCountersignature;
        } else if (qstrcmp(oid, kRfc3161Timestamp) == 0) {
            name = QStringLiteral("タイムスタンプ（RFC 3161）");
            seen = &seenTimestamp;
        } else {
            return refused(
                QStringLiteral("署名されていない属性 %1 は認めません（認めるのは副署名とタイムスタンプだけです）")
                    .arg(QString::fromLatin1(oid)));
        }
        if (*seen || X509_ATTRIBUTE_count(attribute) > 1)
            return refused(QStringLiteral("署名されていない属性の%1が複数あります").arg(name));
        *seen = true;
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (!value)
            return refused(QStringLiteral("署名されていない属性の%1に値がありません").arg(name));
        const int size = i2d_ASN1_TYPE(value, nullptr);
        if (size <= 0 || size > kUnsignedAttributeLimit) {
            ERR_clear_error();
            return refused(QStringLiteral("署名されていない属性の%1が大きすぎます（%2 バイト、上限 %3 バイト）")
                               .arg(name)
                               .arg(size)
                               .arg(kUnsignedAttributeLimit));
        }
    }
    return std::nullopt;
}

// Parameters of a digest or an RSA signature algorithm are absent or NULL; no other is read.
bool withoutParameters(const X509_ALGOR* algorithm)
{
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, nullptr, algorithm);
    return type == V_ASN1_UNDEF || type == V_ASN1_NULL;
}

// The fields of the signed data and of its signer that nobody signs besides the unsigned
// attributes: each holds only what the check reads.
std::optional<Error> unsignedFieldFault(const PKCS7* p7, const PKCS7_SIGNER_INFO* signer)
{
    if (ASN1_INTEGER_get(p7->d.sign->version) != 1 || ASN1_INTEGER_get(signer->version) != 1) {
        ERR_clear_error();
        return refused(QStringLiteral("署名の版が正しくありません（PKCS #7 の署名と署名者の版は 1 です）"));
    }
    const STACK_OF(X509_ALGOR)* listed = p7->d.sign->md_algs;
    if (sk_X509_ALGOR_num(listed) != 1
        || OBJ_cmp(sk_X509_ALGOR_value(listed, 0)->algorithm, signer->digest_alg->algorithm) != 0)
        return refused(QStringLiteral("署名のハッシュ方式の一覧が署名者のハッシュ方式と一致しません"));
    if (!withoutParameters(sk_X509_ALGOR_value(listed, 0)) || !withoutParameters(signer->digest_alg)
        || !withoutParameters(signer->digest_enc_alg))
        return refused(QStringLiteral("署名のハッシュ方式または署名方式に、確認に使われないパラメーターがあります"));
    if (sk_X509_CRL_num(p7->d.sign->crl) > 0)
        return refused(QStringLiteral("署名に、確認に使われない証明書失効リスト（CRL）があります"));
    return std::nullopt;
}

// A valid countersignature: when the time-stamping authority says the signer signed, and the
// chain of that authority's certificate.
struct Countersignature {
    time_t at = 0;
    ChainPtr chain;
};

// An RFC 3161 token over the signer's signature value, signed by a time-stamping authority of
// the trust store through a chain with no weak signature, and carrying no certificate beside
// that chain.
std::optional<Countersignature> rfc3161Countersignature(const ASN1_TYPE* value, const ASN1_OCTET_STRING* signatureValue,
                                                        const QString& extraCaFile)
{
    if (value->type != V_ASN1_SEQUENCE)
        return std::nullopt;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    Authenticode::Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
    Result<StorePtr> store = trustStore(extraCaFile);
    Result<StorePtr> chainStore = trustStore(extraCaFile);
    TsVerifyPtr context(TS_VERIFY_CTX_new());
    if (!token || !store || !chainStore || !context) {
        ERR_clear_error();
        return std::nullopt;
    }
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_SIGNATURE | TS_VFY_DATA | TS_VFY_VERSION);
    TS_VERIFY_CTX_set_store(context.get(), std::move(store).value().release());
    TS_VERIFY_CTX_set_data(context.get(), BIO_new_mem_buf(signatureValue->data, signatureValue->length));
    if (TS_RESP_verify_token(context.get(), token.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info || !strongDigest(TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get()))))
        return std::nullopt;
    STACK_OF(PKCS7_SIGNER_INFO)* tokenSigners = PKCS7_get_signer_info(token.get());
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(tokenSigners); ++i) {
        if (!strongDigest(sk_PKCS7_SIGNER_INFO_value(tokenSigners, i)->digest_alg))
            return std::nullopt;
    }
    // TS_RESP_verify_token keeps the chain it built to itself: the same again, to judge it.
    STACK_OF(X509)* tokenCertificates = token->d.sign->cert;
    X509StackPtr authorities(PKCS7_get0_signers(token.get(), nullptr, 0));
    if (!authorities || sk_X509_num(authorities.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::optional<ChainPtr> chain = verifiedChain(chainStore->get(), sk_X509_value(authorities.get(), 0),
                                                  tokenCertificates, X509_PURPOSE_TIMESTAMP_SIGN);
    if (!chain || weaklySignedCertificate(chain->get()))
        return std::nullopt;
    for (int i = 0; i < sk_X509_num(tokenCertificates); ++i) {
        if (!inChain(chain->get(), sk_X509_value(tokenCertificates, i)))
            return std::nullopt;
    }
    const std::optional<time_t> at = timeOf(TS_TST_INFO_get_time(info.get()));
    if (!at)
        return std::nullopt;
    return Countersignature{*at, std::move(*chain)};
}

// An Authenticode countersignature (PKCS #9): a signer info over the signer's signature value
// by a time-stamping certificate carried in the signature, chained to the trust store for time
// stamping with no weak signature.
std::optional<Countersignature> pkcs9Countersignature(PKCS7* p7, const ASN1_TYPE* value,
                                                      const ASN1_OCTET_STRING* signatureValue,
                                                      const QString& extraCaFile)
{
    if (value->type != V_ASN1_SEQUENCE)
        return std::nullopt;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    std::unique_ptr<PKCS7_SIGNER_INFO, Freer<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>> countersigner(
        d2i_PKCS7_SIGNER_INFO(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
    if (!countersigner || !countersigner->issuer_and_serial || !countersigner->digest_alg) {
        ERR_clear_error();
        return std::nullopt;
    }
    X509* authority = X509_find_by_issuer_and_serial(p7->d.sign->cert, countersigner->issuer_and_serial->issuer,
                                                     countersigner->issuer_and_serial->serial);
    const EVP_MD* digest = EVP_get_digestbyobj(countersigner->digest_alg->algorithm);
    if (!authority || !digest || !strongDigest(countersigner->digest_alg))
        return std::nullopt;

    // PKCS7_signatureVerify takes the digest of the countersigned data from a digest BIO.
    BioPtr digested(BIO_new(BIO_f_md()));
    BIO* data = BIO_new_mem_buf(signatureValue->data, signatureValue->length);
    if (!digested || !data || BIO_set_md(digested.get(), digest) != 1) {
        BIO_free(data);
        ERR_clear_error();
        return std::nullopt;
    }
    BIO_push(digested.get(), data);
    char sink[256];
    while (BIO_read(digested.get(), sink, sizeof sink) > 0) { }
    if (PKCS7_signatureVerify(digested.get(), p7, countersigner.get(), authority) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }

    Result<StorePtr> store = trustStore(extraCaFile);
    if (!store)
        return std::nullopt;
    std::optional<ChainPtr> chain =
        verifiedChain(store->get(), authority, p7->d.sign->cert, X509_PURPOSE_TIMESTAMP_SIGN);
    if (!chain || weaklySignedCertificate(chain->get()))
        return std::nullopt;
    const ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(countersigner.get(), NID_pkcs9_signingTime);
    if (!signingTime || (signingTime->type != V_ASN1_UTCTIME && signingTime->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    const std::optional<time_t> at = timeOf(signingTime->value.asn1_string);
    if (!at)
        return std::nullopt;
    return Countersignature{*at, std::move(*chain)};
}

// The valid countersignatures of the signer's signature value, RFC 3161 or Authenticode, in the
// order the signer carries them; the first one's time counts.
std::vector<Countersignature> countersignatures(PKCS7* p7, PKCS7_SIGNER_INFO* signer, const QString& extraCaFile)
{
    std::vector<Countersignature> valid;
    STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        const ASN1_TYPE* value =
            X509_ATTRIBUTE_count(attribute) >= 1 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
        if (!value || !signer->enc_digest)
            continue;
        char name[64];
        std::optional<Countersignature> found;
        if (OBJ_obj2nid(type) == NID_pkcs9_countersignature)
            found = pkcs9Countersignature(p7, value, signer->enc_digest, extraCaFile);
        else if (OBJ_obj2txt(name, sizeof name, type, 1) > 0 && qstrcmp(name, kRfc3161Timestamp) == 0)
            found = rfc3161Countersignature(value, signer->enc_digest, extraCaFile);
        if (found)
            valid.push_back(std::move(*found));
    }
    return valid;
}

} // namespace

Result<VerifiedSigner> VerifyInstallerSignature(QByteArrayView file, const SignerPolicy& policy)
{
    if (policy.thumbprints.isEmpty()) {
        if (QStringLiteral(TOLVANE_SIGNER_THUMBPRINTS).trimmed().isEmpty() && !TOLVANE_SIGNERS_FROM_SETTINGS)
            return refused(QStringLiteral("署名者の拇印が設定されていないため、ファイルを認めません（このプログラムは"
                                          "メーカーの拇印を組み込まずにビルドされ、設定の拇印も読みません）"));
        return refused(QStringLiteral("署名者の拇印が設定されていないため、ファイルを認めません"));
    }

    Result<Authenticode::SignedFile> signedFile = Authenticode::readSignedFile(file);
    if (!signedFile)
        return signedFile.error();
    const Authenticode::PeLayout& layout = signedFile->layout;
    const Authenticode::Signature& signature = signedFile->signature;

    if (Authenticode::imageDigest(file, layout, signature.digestAlgorithm) != signature.imageDigest)
        return refused(QStringLiteral("署名の後にファイルが変更されています（イメージのハッシュが一致しません）"));

    // The signer's signature over the SpcIndirectDataContent. The chain is checked below, for
    // code signing and at the countersignature's time, which PKCS7_verify cannot do.
    PKCS7* p7 = signature.pkcs7.get();
    BioPtr content(BIO_new_mem_buf(signature.signedContent.constData(), int(signature.signedContent.size())));
    if (!content || PKCS7_verify(p7, nullptr, nullptr, content.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
        return refused(QStringLiteral("署名の値が正しくありません: ") + openSslReason());
    // The signer's own digest, and what its signed attributes say was signed: an
    // SpcIndirectDataContent, as the content itself claims.
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    if (!signerInfo || !strongDigest(signerInfo->digest_alg))
        return refused(QStringLiteral("署名者のハッシュ方式が弱いため認めません（SHA-256 以上が必要です）"));
    const ASN1_TYPE* contentType = PKCS7_get_signed_attribute(signerInfo, NID_pkcs9_contentType);
    static const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> indirectData(
        OBJ_txt2obj("1.3.6.1.4.1.311.2.1.4", 1), ASN1_OBJECT_free);
    if (!contentType || contentType->type != V_ASN1_OBJECT || !indirectData
        || OBJ_cmp(contentType->value.object, indirectData.get()) != 0)
        return refused(QStringLiteral("署名された内容の種類が Authenticode の署名ではありません"));
    // What the block carries besides the signed content and the signer's signed attributes:
    // fields, unsigned attributes and revocation lists, and certificates (these last, once the
    // chains are known).
    if (std::optional<Error> fault = unsignedFieldFault(p7, signerInfo))
        return *fault;
    if (std::optional<Error> fault = unsignedAttributeFault(signerInfo))
        return *fault;
    X509StackPtr signers(PKCS7_get0_signers(p7, nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return refused(QStringLiteral("署名者の証明書がありません: ") + openSslReason());
    X509* signerCertificate = sk_X509_value(signers.get(), 0);

    // The code-signing purpose, named by the certificate itself.
    const uint32_t extensionFlags = X509_get_extension_flags(signerCertificate);
    if (!(extensionFlags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signerCertificate) & XKU_CODE_SIGN)
        || ((extensionFlags & EXFLAG_KUSAGE) && !(X509_get_key_usage(signerCertificate) & KU_DIGITAL_SIGNATURE)))
        return refused(QStringLiteral("署名者の証明書がコード署名用ではありません"));

    Result<StorePtr> store = trustStore(policy.extraCaFile);
    if (!store)
        return store.error();
    StoreContextPtr chain(X509_STORE_CTX_new());
    if (!chain || X509_STORE_CTX_init(chain.get(), store->get(), signerCertificate, p7->d.sign->cert) != 1)
        return refused(QStringLiteral("署名者の証明書を検証できません: ") + openSslReason());
    const std::vector<Countersignature> countersigned = countersignatures(p7, signerInfo, policy.extraCaFile);
    if (!countersigned.empty() && countersigned.front().at > std::time(nullptr))
        return refused(QStringLiteral("タイムスタンプの時刻が未来です"));
    if (!countersigned.empty())
        X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(chain.get()), countersigned.front().at);
    if (X509_verify_cert(chain.get()) != 1) {
        const int code = X509_STORE_CTX_get_error(chain.get());
        ERR_clear_error();
        return refused(QStringLiteral("署名者の証明書を信頼できるルートまで検証できません: ")
                       + QString::fromLatin1(X509_verify_cert_error_string(code)));
    }
    const ChainPtr signerChain(X509_STORE_CTX_get1_chain(chain.get()));
    if (X509* weak = weaklySignedCertificate(signerChain.get()))
        return refused(QStringLiteral("証明書チェーンの証明書のハッシュ方式が弱いため認めません（%1、SHA-256 以上が"
                                      "必要です）")
                           .arg(subjectText(weak)));
    // Each certificate of the set once, and each on the signer's chain or a countersigner's.
    const auto onAChain = [&](const X509* certificate) {
        if (inChain(signerChain.get(), certificate))
            return true;
        for (const Countersignature& c : countersigned) {
            if (inChain(c.chain.get(), certificate))
                return true;
        }
        return false;
    };
    STACK_OF(X509)* carried = p7->d.sign->cert;
    for (int i = 0; i < sk_X509_num(carried); ++i) {
        X509* certificate = sk_X509_value(carried, i);
        for (int j = 0; j < i; ++j) {
            if (X509_cmp(sk_X509_value(carried, j), certificate) == 0)
                return refused(QStringLiteral("署名に同じ証明書が重複しています（%1）").arg(subjectText(certificate)));
        }
        if (!onAChain(certificate))
            return refused(QStringLiteral("署名に、証明書チェーンで使われていない証明書があります（%1）")
                               .arg(subjectText(certificate)));
    }

    // The maker's certificate itself, not a certificate that merely names the maker.
    VerifiedSigner verified{subjectText(signerCertificate), hex(thumbprint(signerCertificate, EVP_sha1()))};
    const QString sha256 = hex(thumbprint(signerCertificate, EVP_sha256()));
    for (const QString& allowed : policy.thumbprints) {
        if (allowed.compare(verified.sha1Thumbprint, Qt::CaseInsensitive) == 0
            || allowed.compare(sha256, Qt::CaseInsensitive) == 0)
            return verified;
    }
    return refused(QStringLiteral("署名者がメーカーの証明書ではありません（拇印 %1、%2）")
                       .arg(verified.sha1Thumbprint, verified.subject));
}

// Compiled thumbprints win over the settings; the two lists are never merged.
SignerPolicy signerPolicyFrom(const QString& compiledThumbprints, bool fromSettings, const QString& installFolder)
{
    // The text " ab12, ,CD34" gives AB12 and CD34. Only outer spaces go, so a thumbprint written
    // with spaces between its bytes would match nothing.
    const auto thumbprintList = [](const QString& text) {
        QStringList list;
        for (const QString& part : text.split(QLatin1Char(','))) {
            const QString t = part.trimmed().toUpper();
            if (!t.isEmpty())
                list.append(t);
        }
        return list;
    };
    SignerPolicy policy;
    policy.thumbprints = thumbprintList(compiledThumbprints);
    // Returns before SIGNCA is read as well, so a build with its own thumbprints trusts the system
    // roots alone.
    if (!policy.thumbprints.isEmpty())
        return policy;
    if (!fromSettings)
        return policy; // no signer: every file is refused
    policy.thumbprints =
        thumbprintList(ReadIniValueIn(installFolder, QStringLiteral("UPDATE"), QStringLiteral("SIGNER"), QString()));
    // A relative path is taken from the installation folder, not the working directory; an
    // absolute one stays as it is. An empty value leaves extraCaFile unset, and trustStore then
    // adds no further root.
    const QString ca =
        ReadIniValueIn(installFolder, QStringLiteral("UPDATE"), QStringLiteral("SIGNCA"), QString()).trimmed();
    if (!ca.isEmpty())
        policy.extraCaFile = QDir(installFolder).absoluteFilePath(ca);
    return policy;
}

// The one place where the build's macros enter the policy; signerPolicyFrom takes them as plain
// arguments and can be called with other values.
SignerPolicy installationSignerPolicy(const QString& installFolder)
{
    return signerPolicyFrom(QStringLiteral(TOLVANE_SIGNER_THUMBPRINTS), TOLVANE_SIGNERS_FROM_SETTINGS != 0,
                            installFolder);
}
