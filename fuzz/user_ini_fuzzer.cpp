// SPDX-License-Identifier: MIT
// libFuzzer target of the user.ini reader: the file is edited by hand and by other programs
// and comes in every encoding Windows writes (UTF-16 LE and BE, UTF-8 with or without a
// byte-order mark, code page 932), so no file may crash the reader, and a file that reads
// cleanly must be written back so that it reads the same.
#include "core/IniFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("TOKUTEI");
const QString kKey = QStringLiteral("LASTFETCH");
const QString kValue = QStringLiteral("2024-05-20 受付");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    IniFile ini = IniFile::parse(bytes);
    (void)ini.value(QStringLiteral("PARAMA"), QStringLiteral("URL"));
    (void)ini.value(kSection, kKey);

    // Written back unchanged, the file reads as the same lines in the same encoding (code
    // page 932 text may also be valid UTF-8, and is then read as that).
    if (const std::optional<QByteArray> written = ini.serialize()) {
        const IniFile again = IniFile::parse(*written);
        if (!again.decodedCleanly())
            std::abort();
        if (again.encoding() == ini.encoding() && again.lines() != ini.lines())
            std::abort();
        if (ini.encoding() != IniEncoding::Cp932 && again.encoding() != ini.encoding())
            std::abort();
    }

    // A value set is the value read, after writing too.
    ini.setValue(kSection, kKey, kValue);
    if (ini.value(kSection, kKey) != kValue)
        std::abort();
    if (const std::optional<QByteArray> written = ini.serialize()) {
        const IniFile again = IniFile::parse(*written);
        if (again.encoding() == ini.encoding() && again.value(kSection, kKey) != kValue)
            std::abort();
    }
    return 0;
}
