// SPDX-License-Identifier: MIT
// The user's personal certificate store: PKCS #12 import, adding, enumeration, loading.
#pragma once

#include "OpenSslPtr.h"

#include "base/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One certificate with the private key that belongs to it, when it has one.
struct CertificateWithKey {
    X509Ptr certificate;
    EvpPkeyPtr key;
};

// The temporary set a PKCS #12 file gives: every certificate of the file, the one with the
// private key first, then the chain certificates in the order the file holds them.
using CertificateSet = std::vector<CertificateWithKey>;

// What the store knows of one certificate without opening its key.
struct StoredCertificate {
    QString thumbprint; // SHA-1 of the DER encoding, upper-case hexadecimal
    QString subject;    // one line, most specific name first: "CN=..., O=..., C=JP"
    QString issuer;
    QDateTime expiry; // end of validity, local time
    bool hasKey = false;
    // No extended key usage, or one that allows client authentication.
    bool clientAuth = false;
};

// A certificate ready to be presented in a handshake: the certificate, its decrypted key and
// the store's certificates that lead from it towards its root (the root itself left out).
struct LoadedCredential {
    X509Ptr certificate;
    EvpPkeyPtr key;
    std::vector<X509Ptr> chain;
};

// Our form of the Windows user store "MY": a folder private to the user (0700) outside the
// installation folder, one file per certificate named by its thumbprint ("<SHA1>.pem", 0600)
// that holds the certificate and, when it has one, its private key protected with the user's
// data protection. A certificate is added whole (certificate and key link in one atomic
// file replacement), so an equal certificate is replaced, never duplicated.
class CertStore final {
public:
    // The folder of the current user's store: the private configuration folder + "/certstore".
    static QString defaultFolder();

    explicit CertStore(QString folder = defaultFolder());

    QString folder() const { return m_folder; }

    // Creates the folder when it is missing and makes it private; an error when the store
    // cannot be used.
    Result<void> open();

    // Reads a PKCS #12 blob with its password into a temporary set. Both the current
    // algorithms (AES, PBKDF2) and the old ones (RC2, 3DES) are understood. nullopt when the
    // password is wrong or the bytes are not a PKCS #12 file.
    static std::optional<CertificateSet> importPkcs12(const QByteArray& blob, const QString& password);

    // Adds a certificate, replacing an equal one (same thumbprint) together with its key.
    // A key that does not belong to the certificate is refused.
    Result<void> addReplacingExisting(const CertificateWithKey& entry);

    // Every certificate of the store, in thumbprint order.
    QList<StoredCertificate> certificates() const;
    // The certificates a client may present: with a private key and usable for client
    // authentication.
    QList<StoredCertificate> clientCertificates() const;

    // The certificate, its key and its chain; nullopt when it is missing or its key cannot
    // be decrypted (made by another user or on another machine).
    std::optional<LoadedCredential> loadCredential(const QString& thumbprint) const;

    // The thumbprint of a certificate: SHA-1 of its DER encoding, upper-case hexadecimal.
    static QString thumbprintOf(const x509_st* certificate);

private:
    QString m_folder;
};
