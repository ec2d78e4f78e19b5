// SPDX-License-Identifier: MIT
// Reading ORCA's answers line by line, as the drug-information window reads most of them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The answer as UTF-8 text (a byte-order mark skipped) split into lines at LF, CR LF or CR.
// ORCA writes one element per line; a carriage return inside a value arrives as "&#13;".
QStringList answerLines(const QByteArray& answer);

// True when the line holds the opening text of the string element `name`
// ("<" + name + ` type="string">`); its value is then ExtractTagValue(line, name).
bool hasStringElement(const QString& line, const QString& name);

// True when the line opens the record `name` ("<" + name + " " or "<" + name + ">").
bool opensRecord(const QString& line, const QString& name);
// True when the line closes the record `name` ("</" + name + ">").
bool closesRecord(const QString& line, const QString& name);

// A text read as a whole decimal number: optional blanks around an optional sign and ASCII
// digits, within the 32-bit range. False for anything else ("", "7日", "１４", "1.5").
bool readWholeNumber(const QString& text, qint32* value);
