// SPDX-License-Identifier: MIT
// libFuzzer target: the PDF text reader and the two readers on top of it, on untrusted bytes.
#include "pdf/PdfDateExtract.h"
#include "pdf/PdfTextReader.h"

#include "tests/pdf/PdfTestFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// PDFs come from other software and from outside the clinic. Every input must end without a
// crash, an out-of-bounds read or a hang, and the reader's fast line passes must give exactly
// what the rules read literally give.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    // The whole file path. A smaller cap than the program's keeps runs fast; the cap's logic
    // is the same.
    const QString text = ExtractPdfTextFromBytes(bytes, 8 * 1024 * 1024);
    (void)ImplementationMonthFromText(text);
    QStringList history;
    ConsultationHistoryFromText(text, history);

    // The same bytes as an uncompressed CMap and content stream: reaches the line passes and
    // the CMap rules without the fuzzer having to find zlib streams first.
    PdfCharMap map;
    ParseToUnicodeCMap(bytes, map);
    if (map.isEmpty())
        map.set(0x4142, u'X');
    const QString streamText = ExtractStreamText(bytes, map);
    if (size <= 1024 && streamText != plainRulesStreamText(bytes, map)) {
        std::fprintf(stderr, "line passes differ from the plain rules\n");
        std::abort();
    }

    // The two text readers on any text, not only on what a CMap can produce.
    const QString direct = QString::fromUtf8(bytes);
    (void)ImplementationMonthFromText(direct);
    QStringList directHistory;
    ConsultationHistoryFromText(direct, directHistory);
    return 0;
}
