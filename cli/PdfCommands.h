// SPDX-License-Identifier: MIT
// The command-line forms of the PDF reader, for support staff finding out why a PDF is or is not recognised.
#pragma once

#include <QString>

class QTextStream;

// Each writes its result to `out` (UTF-8, one record a line) and reasons to `err`, and returns
// the exit status: 0 done (a missing or empty file is done: it simply holds nothing),
// 1 a file that exists but cannot be read (or a PDF folder that does not exist), 2 wrong usage.

// pdf-text FILE: the extracted text and one line end; nothing when there is no text.
int runPdfText(const QString& file, QTextStream& out, QTextStream& err);
// pdf-month FILE: the implementation month "YYYY-MM", or nothing.
int runPdfMonth(const QString& file, QTextStream& out, QTextStream& err);
// pdf-history FILE: one "name=YYYY-MM" entry a line, in order.
int runPdfHistory(const QString& file, QTextStream& out, QTextStream& err);
// pdfs ID [--kind Y|T]: the patient's files in the PDF folder, one path a line, in listing
// order; without a kind the drug-information PDFs, then the checkup PDFs.
int runPdfs(const QString& id, const QString& kind, QTextStream& out, QTextStream& err);
