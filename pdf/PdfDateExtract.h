// SPDX-License-Identifier: MIT
// The date and history rules on top of the PDF text reader: checkup months and consultation histories.
#pragma once

#include "pdf/PdfTextReader.h"

#include <QString>
#include <QStringList>

// Both rules search the text the reader gives (PdfTextReader.h) for Japanese dates; they know
// nothing of the file format.

// "YYYY-MM" of the first date after the first "実施", else the latest date's month, else "".
QString ImplementationMonthFromText(const QString& text);

// Appends "name=YYYY-MM" entries of the consultation history (after the second "受診歴")
// to the list, never adding an entry the list already holds and never clearing it.
void ConsultationHistoryFromText(const QString& text, QStringList& list);

// ---- File-level operations -----------------------------------------------------------------

// The checkup's implementation month "YYYY-MM" of the file's text, or "" (also for a missing
// file); the error is the read error of a file that exists but cannot be read.
Result<QString> ExtractImplementationMonth(const QString& path);

// Appends the file's consultation-history entries to the list (a missing file leaves it
// untouched); the error is the read error of a file that exists but cannot be read.
Result<void> ExtractConsultationHistory(const QString& path, QStringList& list);
