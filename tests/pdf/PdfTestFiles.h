// SPDX-License-Identifier: MIT
// Small hand-made PDF inputs for the reader's tests.
#pragma once

#include "base/Result.h"
#include "pdf/PdfCharMap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QTemporaryDir;

// zlib format (RFC 1950), as a FlateDecode stream holds it.
QByteArray zlibCompress(const QByteArray& plain);
// One zlib stream holding `times` copies of `block`, made without holding the whole output.
QByteArray zlibCompressRepeated(const QByteArray& block, int times);

// A file of numbered objects, one compressed stream each, in the given order.
QByteArray pdfOf(std::initializer_list<QByteArray> plainStreams);

#ifdef TOLVANE_SOURCE_DIR
// A file of tests/pdf/fixtures (the tests are told the source folder; the fuzz target is not).
inline QString pdfFixture(const QString& name)
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/tests/pdf/fixtures/") + name;
}
#endif

// A reading as text for assertions: the text, or "error: " and the message.
inline QString readingText(const Result<QString>& reading)
{
    return reading ? *reading : QStringLiteral("error: ") + reading.error().message;
}

// The consultation history of fixtures/history_tj_literal.pdf, entry by entry in reading order.
QStringList historyFixtureEntries();

// A file in `dir` that exists but cannot be read, also when the tests run as root.
QString unreadableFile(const QTemporaryDir& dir);
// The same at a path of the caller's choosing; false when it could not be made.
bool makeUnreadableFile(const QString& path);

// The text of one content stream by the rules read literally: every character of an unclosed
// string rescans the line. The reference for the reader's faster passes.
QString plainRulesStreamText(const QByteArray& stream, const PdfCharMap& map);
