// SPDX-License-Identifier: MIT
// The command-line forms of the PDF reader, for support staff finding out why a PDF is or is not recognised.
#include "PdfCommands.h"

#include "pdf/PdfDateExtract.h"
#include "pdf/PdfTextReader.h"

#include <QIODevice>
#include <QStringEncoder>
#include <QStringList>
#include <QTextStream>

#include <vector>

namespace {

int fail(QTextStream& err, const QString& reason)
{
    err << reason << '\n';
    err.flush();
    return 1;
}

// The text and a line end, in UTF-8. A long text goes straight to the stream's device, encoded a
// block at a time into one small buffer: through the stream it would first be copied whole into
// the stream's buffer and then encoded whole, two fresh allocations of its size. The bytes are
// the same: the encoder keeps its state from block to block, so a surrogate pair split by a
// block boundary is joined and an unpaired one is replaced as the stream would do it.
void writeLine(QTextStream& out, const QString& text)
{
    constexpr qsizetype kBlock = 16 * 1024;
    QIODevice* device = out.device();
    if (text.size() < kBlock || device == nullptr || out.encoding() != QStringConverter::Utf8
        || out.generateByteOrderMark()) {
        out << text << '\n';
        return;
    }
    out.flush();
    QStringEncoder encoder(QStringConverter::Utf8);
    std::vector<char> buffer(size_t(kBlock) * 3 + 8);
    for (qsizetype at = 0; at < text.size(); at += kBlock) {
        char* end = encoder.appendToBuffer(buffer.data(), QStringView(text).mid(at, kBlock));
        device->write(buffer.data(), end - buffer.data());
    }
    char* end = encoder.appendToBuffer(buffer.data(), u"\n");
    device->write(buffer.data(), end - buffer.data());
}

} // namespace

int runPdfText(const QString& file, QTextStream& out, QTextStream& err)
{
    const Result<QString> text = ExtractPdfText(file);
    if (!text)
        return fail(err, text.error().message);
    if (!text->isEmpty())
        writeLine(out, *text);
    out.flush();
    return 0;
}

int runPdfMonth(const QString& file, QTextStream& out, QTextStream& err)
{
    const Result<QString> month = ExtractImplementationMonth(file);
    if (!month)
        return fail(err, month.error().message);
    if (!month->isEmpty())
        out << *month << '\n';
    out.flush();
    return 0;
}

int runPdfHistory(const QString& file, QTextStream& out, QTextStream& err)
{
    QStringList entries;
    const Result<void> read = ExtractConsultationHistory(file, entries);
    if (!read)
        return fail(err, read.error().message);
    for (const QString& entry : entries)
        out << entry << '\n';
    out.flush();
    return 0;
}
