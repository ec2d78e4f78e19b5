// SPDX-License-Identifier: MIT
// The per-user certificate store over OpenSSL 3, keys protected like the API key.
#include "CertStore.h"

#include "DataProtection.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The PEM label of a private key protected with the user's data protection.
constexpr char kProtectedKeyLabel[] = "TOLVANE PROTECTED PRIVATE KEY";
constexpr char kCertificateLabel[] = "CERTIFICATE";
constexpr int kMaxChainDepth = 8;

// Secret bytes (a password, a key in the clear) are wiped before their memory is released.
struct SecretBytes {
    QByteArray bytes;
    ~SecretBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

// PKCS #12 files made for ORCA's clinics come in the old algorithms (RC2-40 and 3DES, as
// OpenSSL 1.1 and Windows write them) as well as the new (AES, PBKDF2). Loading the legacy
// provider switches off the implicit default provider, so the import has a library context
// of its own with both loaded, and the rest of the process keeps its defaults. The context
// lives as long as the process: keys read through it keep pointing at its providers.
OSSL_LIB_CTX* importContext()
{
    static OSSL_LIB_CTX* const context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (ctx) {
            // Without the legacy module only the new format imports; that is still useful.
            OSSL_PROVIDER_load(ctx, "legacy");
            OSSL_PROVIDER_load(ctx, "default");
        }
        return ctx;
    }();
    return context;
}

QString nameText(const X509_NAME* name)
{
    // Most specific first, ", " between the parts (as the clinic's Windows shows names),
    // UTF-8 kept readable; only the characters that would make the line ambiguous escaped.
    const unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN | ASN1_STRFLGS_ESC_2253
        | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_DUMP_UNKNOWN | ASN1_STRFLGS_DUMP_DER;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

QDateTime expiryOf(const X509* certificate)
{
    struct tm when { };
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &when) != 1)
        return {};
    const QDate date(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
    const QTime time(when.tm_hour, when.tm_min, when.tm_sec);
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

bool usableForClientAuth(X509* certificate)
{
    // All ones when the certificate has no extended key usage: then any use is allowed.
    const uint32_t usages = X509_get_extended_key_usage(certificate);
    return (usages & (XKU_SSL_CLIENT | XKU_ANYEKU)) != 0;
}

QByteArray pemBlock(const char* label, const QByteArray& der)
{
    QByteArray text = QByteArray("-----BEGIN ") + label + "-----\n";
    const QByteArray base64 = der.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 64)
        text += base64.mid(i, 64) + '\n';
    text += QByteArray("-----END ") + label + "-----\n";
    return text;
}

QByteArray derOf(X509* certificate)
{
    unsigned char* buffer = nullptr;
    const int size = i2d_X509(certificate, &buffer);
    const OpenSslMemory<unsigned char> owned(buffer);
    if (size <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer), size);
}

// The private key as PKCS #8 DER; wiped by SecretBytes when done.
bool pkcs8Of(EVP_PKEY* key, SecretBytes& out)
{
    Pkcs8Ptr p8(EVP_PKEY2PKCS8(key));
    if (!p8)
        return false;
    unsigned char* buffer = nullptr;
    const int size = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &buffer);
    const OpenSslMemory<unsigned char> owned(buffer);
    if (size <= 0)
        return false;
    out.bytes = QByteArray(reinterpret_cast<const char*>(buffer), size);
    // The key in the clear is wiped before OpenSSL's copy of it is released.
    OPENSSL_cleanse(buffer, static_cast<size_t>(size));
    return true;
}

// One file of the store, read but with its key still protected.
struct StoreFile {
    X509Ptr certificate;
    QByteArray protectedKey;
};

std::optional<StoreFile> readStoreFile(const QString& path)
{
    const Result<FileContent> read = readWholeFile(path);
    if (!read || read->bytes.isEmpty())
        return std::nullopt;
    BioPtr bio(BIO_new_mem_buf(read->bytes.constData(), static_cast<int>(read->bytes.size())));
    if (!bio)
        return std::nullopt;
    StoreFile file;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        const bool read = PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1;
        const OpenSslMemory<char> ownedName(name);
        const OpenSslMemory<char> ownedHeader(header);
        const OpenSslMemory<unsigned char> ownedData(data);
        if (!read)
            break;
        if (qstrcmp(name, kCertificateLabel) == 0 && !file.certificate) {
            const unsigned char* p = data;
            file.certificate.reset(d2i_X509(nullptr, &p, length));
        } else if (qstrcmp(name, kProtectedKeyLabel) == 0) {
            file.protectedKey = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
        }
    }
    if (!file.certificate)
        return std::nullopt;
    return file;
}

QStringList storeFiles(const QString& folder)
{
    static const QRegularExpression thumbprintName(QStringLiteral("^[0-9A-F]{40}\\.pem$"));
    QStringList paths;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (thumbprintName.match(name).hasMatch())
            paths.append(folder + QLatin1Char('/') + name);
    }
    return paths;
}

bool isSelfIssued(X509* certificate)
{
    return X509_check_issued(certificate, certificate) == X509_V_OK;
}

} // namespace

QString CertStore::defaultFolder()
{
    return DataProtection::privateConfigFolder() + QStringLiteral("/certstore");
}

CertStore::CertStore(QString folder)
    : m_folder(std::move(folder))
{ }

Result<void> CertStore::open()
{
    const auto failed = [](const QString& what, const QString& folder, int code) {
        return Error{
            ErrorKind::File, code,
            QStringLiteral("%1: %2（理由: %3）").arg(what, QDir::toNativeSeparators(folder), fileErrorReason(code))};
    };
    errno = 0;
    if (!QDir().mkpath(m_folder))
        return failed(QStringLiteral("証明書ストアのフォルダーを作成できませんでした"), m_folder,
                      errno != 0 ? errno : EACCES);
    // The private configuration folder and the store itself are the user's alone.
    for (const QString& folder : {QFileInfo(m_folder).absolutePath(), m_folder}) {
        if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
            return failed(QStringLiteral("証明書ストアのフォルダーの権限を設定できませんでした"), folder, errno);
    }
    if (::access(QFile::encodeName(m_folder).constData(), W_OK | X_OK) != 0)
        return failed(QStringLiteral("証明書ストアのフォルダーに書き込めません"), m_folder, errno);
    return {};
}

std::optional<CertificateSet> CertStore::importPkcs12(const QByteArray& blob, const QString& password)
{
    OSSL_LIB_CTX* context = importContext();
    if (!context || blob.isEmpty())
        return std::nullopt;
    BioPtr bio(BIO_new_mem_buf(blob.constData(), static_cast<int>(blob.size())));
    Pkcs12Ptr p12(PKCS12_init_ex(NID_pkcs7_data, context, nullptr));
    if (!bio || !p12)
        return std::nullopt;
    // The read fills the object made in the import's context. Whatever it leaves in `raw`
    // (that object, or null when a failed read freed it) goes back to its owner.
    PKCS12* raw = p12.release();
    const bool read = d2i_PKCS12_bio(bio.get(), &raw) != nullptr;
    p12.reset(raw);
    if (!read)
        return std::nullopt;

    // PKCS #12 passwords are Unicode; OpenSSL takes them as UTF-8.
    SecretBytes pass{password.toUtf8()};
    EVP_PKEY* rawKey = nullptr;
    X509* rawCertificate = nullptr;
    STACK_OF(X509)* rawOthers = nullptr;
    const bool parsed = PKCS12_parse(p12.get(), pass.bytes.constData(), &rawKey, &rawCertificate, &rawOthers) == 1;
    EvpPkeyPtr key(rawKey);
    X509Ptr certificate(rawCertificate);
    const X509StackPtr others(rawOthers);
    if (!parsed)
        return std::nullopt;

    CertificateSet set;
    // A key without its certificate cannot be used: it goes with `key`.
    if (certificate)
        set.push_back({std::move(certificate), std::move(key)});
    while (sk_X509_num(others.get()) > 0)
        set.push_back({X509Ptr(sk_X509_shift(others.get())), nullptr});
    return set;
}

QString CertStore::thumbprintOf(const x509_st* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha1(), digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex().toUpper());
}

Result<void> CertStore::addReplacingExisting(const CertificateWithKey& entry)
{
    X509* certificate = entry.certificate.get();
    const QString thumbprint = thumbprintOf(certificate);
    if (thumbprint.isEmpty())
        return Error{ErrorKind::Refused, 0, QStringLiteral("unreadable certificate")};

    QByteArray content = pemBlock(kCertificateLabel, derOf(certificate));
    if (entry.key) {
        if (X509_check_private_key(certificate, entry.key.get()) != 1)
            return Error{ErrorKind::Refused, 0,
                         QStringLiteral("the key does not belong to certificate %1").arg(thumbprint)};
        SecretBytes clear;
        if (!pkcs8Of(entry.key.get(), clear))
            return Error{ErrorKind::Refused, 0, QStringLiteral("cannot encode the key of %1").arg(thumbprint)};
        const std::optional<QByteArray> sealed = DataProtection::protect(clear.bytes);
        if (!sealed)
            return Error{ErrorKind::Refused, 0, QStringLiteral("cannot protect the key of %1").arg(thumbprint)};
        content += pemBlock(kProtectedKeyLabel, *sealed);
    }

    const QString path = m_folder + QLatin1Char('/') + thumbprint + QStringLiteral(".pem");
    const Result<void> written = writeFileAtomically(path, content, Durability::Durable, 0600);
    if (!written)
        return written;
    // A replaced file keeps its old mode; the store's files are the owner's only, always.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        const int code = errno;
        return Error{ErrorKind::File, code,
                     QStringLiteral("証明書ファイルの権限を設定できませんでした: %1（理由: %2）")
                         .arg(QDir::toNativeSeparators(path), fileErrorReason(code))};
    }
    return {};
}

QList<StoredCertificate> CertStore::certificates() const
{
    QList<StoredCertificate> list;
    for (const QString& path : storeFiles(m_folder)) {
        const std::optional<StoreFile> file = readStoreFile(path);
        if (!file)
            continue;
        X509* certificate = file->certificate.get();
        StoredCertificate item;
        item.thumbprint = thumbprintOf(certificate);
        item.subject = nameText(X509_get_subject_name(certificate));
        item.issuer = nameText(X509_get_issuer_name(certificate));
        item.expiry = expiryOf(certificate);
        item.hasKey = !file->protectedKey.isEmpty();
        item.clientAuth = usableForClientAuth(certificate);
        list.append(item);
    }
    return list;
}

QList<StoredCertificate> CertStore::clientCertificates() const
{
    QList<StoredCertificate> list;
    for (const StoredCertificate& item : certificates()) {
        if (item.hasKey && item.clientAuth)
            list.append(item);
    }
    return list;
}

std::optional<LoadedCredential> CertStore::loadCredential(const QString& thumbprint) const
{
    static const QRegularExpression valid(QStringLiteral("^[0-9A-F]{40}$"));
    if (!valid.match(thumbprint).hasMatch())
        return std::nullopt;
    std::optional<StoreFile> file = readStoreFile(m_folder + QLatin1Char('/') + thumbprint + QStringLiteral(".pem"));
    if (!file || file->protectedKey.isEmpty() || thumbprintOf(file->certificate.get()) != thumbprint)
        return std::nullopt;

    std::optional<QByteArray> opened = DataProtection::unprotect(file->protectedKey);
    if (!opened)
        return std::nullopt;
    SecretBytes clear{std::move(*opened)};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(clear.bytes.constData());
    Pkcs8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(clear.bytes.size())));
    EvpPkeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
    if (!key || X509_check_private_key(file->certificate.get(), key.get()) != 1)
        return std::nullopt;

    LoadedCredential credential;
    credential.certificate = std::move(file->certificate);
    credential.key = std::move(key);

    // The intermediates the server needs to build the path to its trusted root travel with
    // the certificate; the root itself is the server's to have.
    std::vector<X509Ptr> others;
    for (const QString& path : storeFiles(m_folder)) {
        if (std::optional<StoreFile> other = readStoreFile(path))
            others.push_back(std::move(other->certificate));
    }
    X509* current = credential.certificate.get();
    for (int depth = 0; depth < kMaxChainDepth && !isSelfIssued(current); ++depth) {
        X509* issuer = nullptr;
        for (const X509Ptr& candidate : others) {
            if (candidate && X509_cmp(candidate.get(), current) != 0
                && X509_check_issued(candidate.get(), current) == X509_V_OK) {
                issuer = candidate.get();
                break;
            }
        }
        if (!issuer || isSelfIssued(issuer))
            break;
        X509_up_ref(issuer);
        credential.chain.emplace_back(issuer);
        current = issuer;
    }
    return credential;
}
