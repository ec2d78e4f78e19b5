// SPDX-License-Identifier: MIT
#include "AuthenticodeReader.h"

#include "Der.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

namespace Authenticode {
namespace {

// Gives each failure in this reader the kind Refused and a Japanese reason, which readSignedFile
// hands on unchanged.
Error fault(const QString& why)
{
    return Error{ErrorKind::Refused, 0, why};
}

// Little-endian read without a bounds check: callers prove the range first. The quint8 casts stop
// a byte such as 0x80 from being sign-extended where char is signed. Bytes 0B 02 give 0x020B.
quint16 u16(QByteArrayView d, qsizetype at)
{
    return static_cast<quint16>(static_cast<quint8>(d[at]) | (static_cast<quint8>(d[at + 1]) << 8));
}

// The upper half is widened to quint32 before the shift, so a set top bit does not land in the
// sign bit of an int.
quint32 u32(QByteArrayView d, qsizetype at)
{
    return u16(d, at) | (quint32(u16(d, at + 2)) << 16);
}

// Subtracts n from the size instead of adding it to `at`, so a huge offset taken from the file
// cannot overflow the sum.
bool has(QByteArrayView d, qsizetype at, qsizetype n)
{
    return at >= 0 && n >= 0 && at <= d.size() - n;
}

// 1.3.6.1.4.1.311.2.1.4 (SPC_INDIRECT_DATA_OBJID) and 1.3.6.1.4.1.311.2.1.15
// (SPC_PE_IMAGE_DATAOBJ), as DER contents.
constexpr char kSpcIndirectData[] = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04";
constexpr char kSpcPeImageData[] = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x0F";

constexpr quint16 kCertificateRevision2 = 0x0200;
constexpr quint16 kCertificateTypePkcsSignedData = 0x0002;
// A zero-based index into the data directories, so the optional header has to declare at least
// five of them.
constexpr int kSecurityDirectory = 4;

} // namespace

// Defined here so that the header can leave pkcs7_st incomplete and needs no OpenSSL include.
void Pkcs7Free::operator()(pkcs7_st* p7) const
{
    PKCS7_free(p7);
}

// Each offset is checked before it is read through. With the PE header at 0x80, the optional
// header starts at 0x98, CheckSum lies at 0xD8, and the certificate entry at 0x128 for PE32+ or
// 0x118 for PE32.
Result<PeLayout> readPeLayout(QByteArrayView file)
{
    if (!has(file, 0, 64) || file[0] != 'M' || file[1] != 'Z')
        return fault(QStringLiteral("Windows のプログラムファイル（PE 形式）ではありません"));
    const qsizetype pe = u32(file, 0x3C);
    if (!has(file, pe, 24) || u32(file, pe) != 0x00004550u) // "PE\0\0"
        return fault(QStringLiteral("Windows のプログラムファイル（PE 形式）ではありません"));
    const qsizetype optional = pe + 24;
    const qsizetype optionalSize = u16(file, pe + 20);
    // At least two bytes are needed for the magic read next; the later fields are checked against
    // the size the header declares.
    if (!has(file, optional, optionalSize) || optionalSize < 2)
        return fault(QStringLiteral("PE ヘッダーが途中で切れています"));
    const quint16 magic = u16(file, optional);
    qsizetype countAt = 0;
    qsizetype directories = 0;
    if (magic == 0x10B) { // PE32
        countAt = optional + 92;
        directories = optional + 96;
    } else if (magic == 0x20B) { // PE32+
        countAt = optional + 108;
        directories = optional + 112;
    } else {
        return fault(QStringLiteral("PE ヘッダーの種類が不明です"));
    }
    PeLayout layout;
    layout.checkSumAt = optional + 64;
    layout.certificateEntryAt = directories + kSecurityDirectory * 8;
    const qsizetype optionalEnd = optional + optionalSize;
    // The first test has to come first: it keeps the read of the directory count inside the
    // optional header. A count of 4 covers indexes 0 to 3 and so has no certificate entry.
    if (countAt + 4 > optionalEnd || u32(file, countAt) <= quint32(kSecurityDirectory)
        || layout.certificateEntryAt + 8 > optionalEnd)
        return fault(QStringLiteral("コード署名がありません（証明書テーブルの項目がありません）"));

    const quint32 tableAt = u32(file, layout.certificateEntryAt);
    const quint32 tableSize = u32(file, layout.certificateEntryAt + 4);
    // An unsigned file is a success here, with tableAt left at 0; readSignedFile is what refuses
    // it. If only one of the two fields is zero, the next check fails.
    if (tableAt == 0 && tableSize == 0)
        return layout;
    // The table is addressed by file offset. It must follow the headers and end the file:
    // bytes after it would be covered by neither the hash nor the signature.
    if (tableAt < optionalEnd || tableSize < 8)
        return fault(QStringLiteral("証明書テーブルの位置が正しくありません"));
    if (qsizetype(tableAt) + qsizetype(tableSize) > file.size())
        return fault(QStringLiteral("証明書テーブルがファイルの外にあります（ファイルが途中で切れています）"));
    // In a file of 10000 bytes, a table at 9000 must have size 1000. With size 900 the last 100
    // bytes would lie outside it, and the file is refused.
    if (qsizetype(tableAt) + qsizetype(tableSize) < file.size())
        return fault(QStringLiteral("証明書テーブルの後ろに署名されていないデータがあります"));
    layout.tableAt = tableAt;
    layout.tableSize = tableSize;
    return layout;
}

// Needs a layout that readPeLayout made for this same file; its checks keep the three lengths from
// being negative. With CheckSum at 216 and the entry at 296, the ranges are 0 to 215, 220 to 295,
// and 304 up to the table or the end of the file.
QList<QByteArrayView> imageHashRanges(QByteArrayView file, const PeLayout& layout)
{
    const qsizetype end = layout.tableAt > 0 ? layout.tableAt : file.size();
    return {
        file.sliced(0, layout.checkSumAt),
        file.sliced(layout.checkSumAt + 4, layout.certificateEntryAt - layout.checkSumAt - 4),
        file.sliced(layout.certificateEntryAt + 8, end - layout.certificateEntryAt - 8),
    };
}

QByteArray imageDigest(QByteArrayView file, const PeLayout& layout, const evp_md_st* algorithm)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        return {};
    for (const QByteArrayView range : imageHashRanges(file, layout)) {
        if (EVP_DigestUpdate(context.get(), range.data(), size_t(range.size())) != 1)
            return {};
    }
    // Sized for the longest digest OpenSSL knows, then cut to the length it reports, such as 32
    // bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        return {};
    digest.resize(length);
    return digest;
}

// Walks from the PKCS #7 wrapper down to the image digest and copies out what it keeps, so the
// result does not depend on the caller's bytes. It compares no hash and checks no signature;
// VerifyInstallerSignature does both.
Result<Signature> parseSignatureBlock(QByteArrayView der)
{
    const Error notAuthenticode = fault(QStringLiteral("Authenticode の署名ではありません"));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Signature signature;
    signature.pkcs7.reset(d2i_PKCS7(nullptr, &p, long(der.size())));
    PKCS7* p7 = signature.pkcs7.get();
    if (!p7)
        return fault(QStringLiteral("署名（PKCS #7）を読めません"));
    // The type is tested first because `d` is a union, and d.sign has a meaning only for signed
    // data.
    if (!PKCS7_type_is_signed(p7) || !p7->d.sign || !p7->d.sign->contents)
        return notAuthenticode;
    const PKCS7* content = p7->d.sign->contents;
    // The content type, compared as DER contents.
    const ASN1_OBJECT* type = content->type;
    // The array ends in a NUL that is not part of the identifier, hence the minus one.
    const QByteArrayView indirect(kSpcIndirectData, sizeof kSpcIndirectData - 1);
    if (!type || OBJ_length(type) != size_t(indirect.size())
        || QByteArrayView(reinterpret_cast<const char*>(OBJ_get0_data(type)), qsizetype(OBJ_length(type))) != indirect)
        return notAuthenticode;
    const ASN1_TYPE* value = content->d.other;
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence)
        return notAuthenticode;
    // For a SEQUENCE, OpenSSL keeps the complete encoding, tag and length included, which is why
    // Der::read can start on it.
    const ASN1_STRING* sequence = value->value.sequence;
    QByteArrayView whole(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sequence)), ASN1_STRING_length(sequence));

    // SpcIndirectDataContent ::= SEQUENCE {
    //     data          SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL },
    //     messageDigest SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING } }
    std::optional<Der::Item> outer = Der::read(whole, Der::kSequence);
    if (!outer)
        return notAuthenticode;
    QByteArrayView fields = outer->contents;
    // Each read moves `fields` past the item it returns, so the order of these two lines decides
    // which SEQUENCE is the data and which the digest.
    std::optional<Der::Item> data = Der::read(fields, Der::kSequence);
    std::optional<Der::Item> digestInfo = Der::read(fields, Der::kSequence);
    if (!data || !digestInfo)
        return notAuthenticode;
    QByteArrayView dataFields = data->contents;
    std::optional<Der::Item> dataType = Der::read(dataFields, Der::kObjectIdentifier);
    if (!dataType || dataType->contents != QByteArrayView(kSpcPeImageData, sizeof kSpcPeImageData - 1))
        return fault(QStringLiteral("プログラムファイル（PE）の署名ではありません"));

    QByteArrayView digestFields = digestInfo->contents;
    std::optional<Der::Item> algorithm = Der::read(digestFields, Der::kSequence);
    std::optional<Der::Item> digest = Der::read(digestFields, Der::kOctetString);
    if (!algorithm || !digest)
        return notAuthenticode;
    QByteArrayView algorithmFields = algorithm->contents;
    std::optional<Der::Item> algorithmOid = Der::read(algorithmFields, Der::kObjectIdentifier);
    if (!algorithmOid)
        return notAuthenticode;
    // d2i_ASN1_OBJECT expects the tag and length too, so it gets `whole` and not `contents`.
    const unsigned char* oidBytes = reinterpret_cast<const unsigned char*>(algorithmOid->whole.data());
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(
        d2i_ASN1_OBJECT(nullptr, &oidBytes, long(algorithmOid->whole.size())), ASN1_OBJECT_free);
    // An identifier that cannot be decoded becomes NID_undef and ends in the default branch, as an
    // unknown one does.
    const int nid = oid ? OBJ_obj2nid(oid.get()) : NID_undef;
    switch (nid) {
    case NID_sha1:
    case NID_md5:
        return fault(QStringLiteral("署名のハッシュ方式が弱いため認めません（SHA-256 以上が必要です）"));
    case NID_sha256:
        signature.digestAlgorithm = EVP_sha256();
        break;
    case NID_sha384:
        signature.digestAlgorithm = EVP_sha384();
        break;
    case NID_sha512:
        signature.digestAlgorithm = EVP_sha512();
        break;
    default:
        return fault(QStringLiteral("署名のハッシュ方式に対応していません"));
    }
    // The length must be exactly that of the algorithm: 32, 48 or 64 bytes. This also rules out an
    // empty digest, so the empty result of a failed imageDigest can never equal it.
    if (digest->contents.size() != EVP_MD_get_size(signature.digestAlgorithm))
        return fault(QStringLiteral("署名のハッシュ値の長さが正しくありません"));
    signature.imageDigest = digest->contents.toByteArray();
    signature.signedContent = outer->contents.toByteArray();

    // VerifyInstallerSignature relies on this when it takes signer 0 as the one signer. A missing
    // list counts as -1 and is refused too.
    if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7)) != 1)
        return fault(QStringLiteral("署名者が一人ではありません"));
    return signature;
}

Result<SignedFile> readSignedFile(QByteArrayView file)
{
    Result<PeLayout> layout = readPeLayout(file);
    if (!layout)
        return layout.error();
    if (layout->tableAt == 0)
        return fault(QStringLiteral("コード署名がありません"));
    // WIN_CERTIFICATE: dwLength (with this header), wRevision, wCertificateType, then the
    // PKCS #7 block padded to eight bytes.
    const qsizetype at = layout->tableAt;
    // In range because readPeLayout accepted a table of at least eight bytes that ends with the
    // file.
    const quint32 length = u32(file, at);
    if (length < 8 || length > quint64(layout->tableSize))
        return fault(QStringLiteral("証明書テーブルが壊れています"));
    // Exactly one entry, which the table holds with its padding to eight bytes and nothing
    // more: bytes in a second entry or after the signature block are covered by neither the
    // image hash nor the signature, and could carry anything.
    if ((qsizetype(length) + 7) / 8 * 8 != layout->tableSize)
        return fault(QStringLiteral("証明書テーブルに署名以外のデータがあります"));
    if (u16(file, at + 4) != kCertificateRevision2 || u16(file, at + 6) != kCertificateTypePkcsSignedData)
        return fault(QStringLiteral("証明書テーブルの項目が Authenticode の署名ではありません"));
    QByteArrayView rest = file.sliced(at + 8, qsizetype(length) - 8);
    // Moves `rest` past the block, leaving whatever the entry still holds behind it for the check
    // below.
    const std::optional<Der::Item> block = Der::read(rest, Der::kSequence);
    if (!block)
        return fault(QStringLiteral("署名（PKCS #7）を読めません"));
    const QByteArrayView padding = file.sliced(at + length, layout->tableSize - qsizetype(length));
    // A length that already counts the padding leaves up to seven bytes in `rest`; one that does
    // not leaves them in `padding`. Both places may hold zeros only.
    if (rest.size() > 7 || rest.count('\0') != rest.size() || padding.count('\0') != padding.size())
        return fault(QStringLiteral("証明書テーブルの署名の後ろにデータがあります"));
    Result<Signature> signature = parseSignatureBlock(block->whole);
    if (!signature)
        return signature.error();
    return SignedFile{*layout, std::move(signature).value()};
}

} // namespace Authenticode
