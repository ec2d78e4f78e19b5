// SPDX-License-Identifier: MIT
// The narrow PDF text reader: the text a PDF file shows, for the date and history rules on top.
#pragma once

#include "base/Result.h"
#include "pdf/PdfCharMap.h"
#include "pdf/PdfScratch.h"

#include <QByteArray>
#include <QString>

// The reader is deliberately not a PDF parser. It finds streams by the keywords "stream" and
// "endstream", inflates them with zlib, builds one character map from every ToUnicode CMap
// of the file and collects the strings shown by Tj and TJ, line by line. Everything else of
// the file format (cross references, dictionaries, other filters, encryption, positioning)
// is ignored: the text is only searched for names and dates, never shown as a document.

// What one file may inflate to in all. PDFs come from other software and from outside the
// clinic; a small file of highly compressed zeros must not take the machine's memory.
// A stream that would go beyond what is left counts as failed; later streams still inflate
// within what remains.
inline constexpr qint64 kPdfInflateBudget = 256LL * 1024 * 1024;

// The largest PDF file that is read. What a larger one holds is not read as text: it takes the
// path of a file that cannot be read, as does anything in the folder that is not a regular file
// (a FIFO, a device such as /dev/zero behind a link).
inline constexpr qint64 kPdfFileLimit = 256LL * 1024 * 1024;

// The whole file in memory.
struct PdfFileBytes {
    // The file's bytes are the first `size` bytes of `storage`.
    PdfScratch storage;
    qsizetype size = 0;

    // The bytes without a copy: valid while this object lives and is not moved from. The
    // storage's block stays where it is when the object is moved.
    QByteArray view() const { return QByteArray::fromRawData(storage.data(), size); }
};

// Reads the whole file. A path that names no file (or a folder) holds no bytes: the program
// treats a PDF that is not there as one without text. A file that exists but cannot be opened
// or read (locked, access denied, out of memory, not a regular file, larger than
// kPdfFileLimit) is an error whose message names the file and the reason, in Japanese. Opening
// never waits: a FIFO in the folder does not hold the patient's opening.
Result<PdfFileBytes> ReadPdfFileBytes(const QString& path);

// ---- Byte-level readers (no file access) -------------------------------------------------

// 0-based offset of the first occurrence of the needle that begins at or after start,
// else -1 (also when start lies beyond length(haystack) - length(needle)).
qsizetype FindBytes(const QByteArray& haystack, const QByteArray& needle, qsizetype start);

// Inflates `count` bytes at `offset` as a zlib stream (RFC 1950, 15-bit window) in output
// blocks of 4096 bytes. Ends at the deflate end marker (bytes after it are ignored); when the
// input runs out first, the output so far is the result. A file error (code 0) on any decoder
// error (no zlib header, corrupt data, checksum mismatch), for a range that starts outside the
// file and when the output would exceed `budget`; on success `budget` is reduced by the
// output's size, otherwise it is left as it was.
Result<QByteArray> InflateStream(const QByteArray& fileBytes, qsizetype offset, qsizetype count, qint64& budget);

// Adds the bfchar and bfrange entries of one ToUnicode CMap stream to the map.
void ParseToUnicodeCMap(const QByteArray& streamBytes, PdfCharMap& characterMap);

// Big-endian two-byte codes through the map ("?" for a code without an entry); a single last
// byte is looked up on its own and dropped when the map has no entry for it.
QString DecodeCodes(const QByteArray& bytes, const PdfCharMap& characterMap);

// The text of the strings shown by Tj and TJ in one decompressed content stream.
QString ExtractStreamText(const QByteArray& streamBytes, const PdfCharMap& characterMap);

// The decoded text of a whole file held in memory ("" when it holds no decodable text).
QString ExtractPdfTextFromBytes(const QByteArray& fileBytes, qint64 inflateBudget = kPdfInflateBudget);

// ---- File-level operations -----------------------------------------------------------------

// The decoded text of the file; "" when it is missing, empty or holds no decodable text. The
// error is that of a file that exists but cannot be read.
Result<QString> ExtractPdfText(const QString& path);
