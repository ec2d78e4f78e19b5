// SPDX-License-Identifier: MIT
// Reading ORCA's answers line by line: the one way every reader here takes an answer apart.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The answer as UTF-8 text (a byte-order mark skipped) split into lines at LF, CR LF or CR.
// ORCA writes one element per line; a carriage return inside a value arrives as "&#13;".
QStringList answerLines(const QByteArray& answer);

// Reading one answer line: the value between the opening and the closing tag, trimmed, with
// XML character references decoded (ORCA escapes &, < and >).
QString ExtractTagValue(const QString& line, const QString& tagName);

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

// True when the answer says ORCA knows no such patient: an online API's Api_Result "E10..."
// anywhere, or "10" in the first Api_Result line (acceptlstv2, patientgetv2, medicalgetv2).
bool isNoSuchPatientAnswer(const QString& text);
