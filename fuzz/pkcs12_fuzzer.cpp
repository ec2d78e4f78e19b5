// SPDX-License-Identifier: MIT
// libFuzzer target of the PKCS #12 import: the file comes from the clinic's certificate
// provider by mail or on a stick, so no file may crash the import or read past its bytes.
// The password is fixed (that of the test certificates), so the seeds' keys decrypt and the
// certificates they hold go on into a throwaway store as the import adds them.
#include "platform/CertStore.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir home;
    static const bool configured = qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    (void)configured;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<CertificateSet> set = CertStore::importPkcs12(bytes, QStringLiteral("Test-Pass-1234"));
    if (!set)
        return 0;
    const QString folder = home.filePath(QStringLiteral("store"));
    CertStore store(folder);
    if (!store.open())
        std::abort();
    for (const CertificateWithKey& entry : *set)
        (void)store.addReplacingExisting(entry);
    for (const StoredCertificate& stored : store.certificates()) {
        if (stored.thumbprint.size() != 40)
            std::abort(); // SHA-1 in hexadecimal
        (void)store.loadCredential(stored.thumbprint);
    }
    QDir(folder).removeRecursively();
    return 0;
}
