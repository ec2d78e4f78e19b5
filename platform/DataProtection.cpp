// SPDX-License-Identifier: MIT
// AES-256-GCM data protection bound to the user and the machine.
#include "DataProtection.h"

#include "OpenSslPtr.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace DataProtection {
namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const QByteArray kMagic("TVD1");

QByteArray machineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return QByteArray("no-machine-id");
}

bool ensurePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

// The random secret of this user, created on first use with mode 0600.
std::optional<QByteArray> userSecret()
{
    const QString folder = privateConfigFolder();
    if (!ensurePrivateFolder(folder))
        return std::nullopt;
    const QString path = folder + QStringLiteral("/data-protection.key");
    const QByteArray name = QFile::encodeName(path);

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray secret = existing.readAll();
        if (secret.size() == kKeySize)
            return secret;
        return std::nullopt; // never overwrite a key that may still protect data
    }

    QByteArray secret(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), kKeySize) != 1)
        return std::nullopt;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process created it first: use theirs.
        QFile again(path);
        if (again.open(QIODevice::ReadOnly)) {
            const QByteArray other = again.readAll();
            if (other.size() == kKeySize)
                return other;
        }
        return std::nullopt;
    }
    const bool written = ::write(fd, secret.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        return std::nullopt;
    }
    return secret;
}

// The encryption key: HMAC-SHA256(user secret, machine id), so a copied key file is of no
// use on another machine either.
std::optional<QByteArray> derivedKey()
{
    const auto secret = userSecret();
    if (!secret)
        return std::nullopt;
    const QByteArray id = machineId();
    QByteArray key(kKeySize, '\0');
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret->constData(), secret->size(), reinterpret_cast<const unsigned char*>(id.constData()),
              static_cast<size_t>(id.size()), reinterpret_cast<unsigned char*>(key.data()), &length)
        || length != kKeySize)
        return std::nullopt;
    return key;
}

} // namespace

QString privateConfigFolder()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QString base = !xdg.isEmpty() ? QFile::decodeName(xdg) : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tolvane");
}

std::optional<QByteArray> protect(const QByteArray& plain)
{
    const auto key = derivedKey();
    if (!key)
        return std::nullopt;
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        return std::nullopt;

    CipherContextPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray cipher(plain.size() + 16, '\0');
    QByteArray tag(kTagSize, '\0');
    int len = 0;
    int total = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key->constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.constData()),
                             kMagic.size())
            != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char*>(plain.constData()), plain.size())
            != 1)
        return std::nullopt;
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) != 1)
        return std::nullopt;
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    cipher.resize(total);
    return kMagic + nonce + cipher + tag;
}

std::optional<QByteArray> unprotect(const QByteArray& blob)
{
    if (blob.size() < kMagic.size() + kNonceSize + kTagSize || !blob.startsWith(kMagic))
        return std::nullopt;
    const auto key = derivedKey();
    if (!key)
        return std::nullopt;
    const QByteArray nonce = blob.mid(kMagic.size(), kNonceSize);
    const QByteArray cipher = blob.mid(kMagic.size() + kNonceSize, blob.size() - kMagic.size() - kNonceSize - kTagSize);
    QByteArray tag = blob.right(kTagSize);

    CipherContextPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size() + 16, '\0');
    int len = 0;
    int total = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key->constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.constData()),
                             kMagic.size())
            != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size())
            != 1)
        return std::nullopt;
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1)
        return std::nullopt; // wrong key or altered text
    total += len;
    plain.resize(total);
    return plain;
}

std::optional<QString> protectText(const QString& plain)
{
    const auto blob = protect(plain.toUtf8());
    if (!blob)
        return std::nullopt;
    return QString::fromLatin1(kTextPrefix) + QString::fromLatin1(blob->toBase64());
}

bool isProtectedText(const QString& stored)
{
    return stored.startsWith(QLatin1String(kTextPrefix));
}

std::optional<QString> unprotectText(const QString& stored)
{
    if (!isProtectedText(stored))
        return std::nullopt;
    const QByteArray blob =
        QByteArray::fromBase64(stored.mid(static_cast<qsizetype>(sizeof(kTextPrefix) - 1)).toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    const auto plain = unprotect(blob);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

} // namespace DataProtection
