// SPDX-License-Identifier: MIT
// libFuzzer target: the version block reader (VS_VERSIONINFO), which reads program files
// downloaded from the update site.
#include "platform/FileVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<FileVersion::Info> info = FileVersion::parseBlock(bytes);
    // A string is read up to its zero inside its node: it cannot be longer than the block.
    if (info) {
        for (const QString& value : info->strings) {
            if (value.size() * 2 > bytes.size())
                __builtin_trap();
        }
    }
    (void)FileVersion::readData(bytes);
    return 0;
}
