// SPDX-License-Identifier: MIT
// Reading, without judging trust, the Authenticode signature of a Windows program file (PE):
// where the checksum, the certificate table and its directory entry lie, the PKCS #7 block of
// the table's first entry, and the image digest that block signs.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>

struct pkcs7_st;
struct evp_md_st;

namespace Authenticode {

// The places in a PE file that its image hash leaves out.
struct PeLayout {
    qsizetype checkSumAt = 0;         // the optional header's CheckSum (4 bytes)
    qsizetype certificateEntryAt = 0; // the certificate table's data-directory entry (8 bytes)
    qsizetype tableAt = 0;            // the certificate table; 0 when the file has none
    qsizetype tableSize = 0;
};

// Reads the headers of a PE file (PE32 or PE32+). Fails, saying why, for anything else, and
// for a certificate table that does not lie wholly at the end of the file.
Result<PeLayout> readPeLayout(QByteArrayView file);

// The parts of the file the image hash covers, in order: everything but the CheckSum, the
// certificate-table entry and the certificate table itself.
QList<QByteArrayView> imageHashRanges(QByteArrayView file, const PeLayout& layout);

struct Pkcs7Free {
    void operator()(pkcs7_st* p7) const;
};
using Pkcs7Ptr = std::unique_ptr<pkcs7_st, Pkcs7Free>;

// What the signature block says, before anything in it is checked.
struct Signature {
    Pkcs7Ptr pkcs7;
    // The octets that the signer's messageDigest covers: the SpcIndirectDataContent's value
    // without its own tag and length, as Authenticode defines it.
    QByteArray signedContent;
    const evp_md_st* digestAlgorithm = nullptr; // SHA-1, SHA-256, SHA-384 or SHA-512
    QByteArray imageDigest;                     // the digest the signer claims for the image
};

// Decodes a PKCS #7 SignedData block whose content is an SpcIndirectDataContent for a PE
// image with one signer.
Result<Signature> parseSignatureBlock(QByteArrayView der);

// The signature of a PE file: its layout and the PKCS #7 block of the certificate table's
// first entry (revision 2, type PKCS_SIGNED_DATA).
struct SignedFile {
    PeLayout layout;
    Signature signature;
};
Result<SignedFile> readSignedFile(QByteArrayView file);

// The image digest of the file with the given algorithm; empty when OpenSSL fails.
QByteArray imageDigest(QByteArrayView file, const PeLayout& layout, const evp_md_st* algorithm);

} // namespace Authenticode
