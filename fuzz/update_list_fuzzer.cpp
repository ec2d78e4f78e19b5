// SPDX-License-Identifier: MIT
// libFuzzer target of the update-list reader: the list comes from the network, so no list may
// crash the updater or read past its bytes.
#include "updater/UpdateList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const UpdateListEntry& entry : readUpdateList(bytes)) {
        // What the run does with an entry: compare its version and name.
        const int number = VersionToNumber(entry.latest);
        if (number < 0)
            std::abort(); // the comparison number is never negative
        (void)(entry.name == QLatin1String("Tolvane.exe"));
    }
    // The same bytes as a Last-Modified header: a date or the date-time 0, never an invalid one.
    const QDateTime when = ParseHttpDate(QString::fromLatin1(bytes.left(256)));
    if (!when.isValid())
        std::abort();
    return 0;
}
