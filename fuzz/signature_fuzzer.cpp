// SPDX-License-Identifier: MIT
// libFuzzer target: the PKCS #7 SignedData and SpcIndirectDataContent reader of the
// code-signature check, on the signature block of a downloaded program file.
#include "updater/signature/AuthenticodeReader.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView der(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<Authenticode::Signature> signature = Authenticode::parseSignatureBlock(der);
    if (signature) {
        // A block that reads claims a digest of its algorithm's size over content of its own.
        if (!signature->digestAlgorithm || signature->imageDigest.size() != EVP_MD_get_size(signature->digestAlgorithm)
            || signature->signedContent.size() > der.size())
            __builtin_trap();
    }
    return 0;
}
