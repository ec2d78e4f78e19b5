// SPDX-License-Identifier: MIT
// Text rules shared by every module: trimming, ASCII-only case folding, safe file names.
#pragma once

#include <QString>
#include <QStringList>

// Removes the characters up to U+0020 at both ends. Unlike QString::trimmed() it keeps
// U+3000 (the full-width space ORCA puts inside names) and other Unicode spaces.
QString trimText(const QString& text);

// True when the text is empty after trimText.
bool isBlank(const QString& text);

// Lower-cases ASCII letters only; Japanese text and other letters stay as they are.
QString asciiLower(const QString& text);

// Whole-text comparison that ignores the case of ASCII letters only.
bool equalsIgnoreAsciiCase(const QString& a, const QString& b);

// Substring search that ignores the case of ASCII letters only.
bool containsIgnoreAsciiCase(const QString& haystack, const QString& needle);

// "Add unless present": appends the text when no entry equals it ignoring ASCII case.
// Returns true when it was added.
bool addUnlessPresent(QStringList& list, const QString& text);

// Replaces the first occurrence of `what` (case-sensitive) by `with`.
QString replaceFirst(const QString& text, const QString& what, const QString& with);

// Makes a text usable as part of a file name in any folder: every character that Windows
// forbids in a file name (< > : " / \ | ? *) and every control character becomes "_",
// so an ID typed by a user can never name a file outside the folder it is meant for.
QString safeFileNamePart(const QString& text);

// XML character escaping for text placed into a request body (& < > " ').
QString xmlEscape(const QString& text);

// Decodes the predefined XML entities and numeric character references (&#13; &#x41;)
// of a value read from an answer line. Unknown references stay as they are.
QString xmlUnescape(const QString& text);

// Outside text as a log line or a command-line record shows it: every control character is
// written visibly, so that a value can start neither a new line nor a new field. CR, LF and TAB
// become "\r", "\n" and "\t"; the other C0 controls, DEL and the C1 controls "\xHH" (two
// upper-case hex digits); the Unicode line and paragraph separators "\u2028" and "\u2029".
// A backslash stays as it is, so a Windows path reads as it should: the form is for reading.
QString visibleControls(const QString& text);

// One record of the command line's output: the fields through visibleControls, joined by TAB,
// without the line end.
QString recordLine(const QStringList& fields);
