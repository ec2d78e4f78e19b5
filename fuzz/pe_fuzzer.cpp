// SPDX-License-Identifier: MIT
// libFuzzer target: the PE headers and certificate table of the code-signature check and the
// resource tree of the version reader, on files that come from the network.
#include "platform/FileVersion.h"
#include "updater/signature/AuthenticodeReader.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<Authenticode::PeLayout> layout = Authenticode::readPeLayout(file);
    if (layout) {
        // The hashed parts lie inside the file, in order, and leave out exactly the CheckSum,
        // the directory entry and the table.
        qsizetype hashed = 0;
        const char* previousEnd = file.data();
        for (const QByteArrayView range : Authenticode::imageHashRanges(file, *layout)) {
            if (range.data() < previousEnd || range.data() + range.size() > file.data() + file.size())
                __builtin_trap();
            previousEnd = range.data() + range.size();
            hashed += range.size();
        }
        if (hashed != file.size() - 12 - layout->tableSize)
            __builtin_trap();
        if (Authenticode::imageDigest(file, *layout, EVP_sha256()).size() != 32)
            __builtin_trap();
        (void)Authenticode::readSignedFile(file);
    }
    (void)FileVersion::readData(file);
    return 0;
}
