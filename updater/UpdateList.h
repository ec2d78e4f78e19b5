// SPDX-License-Identifier: MIT
// The update list "UList" of the update site and the version and date rules around it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One line of the update list: a file beside the updater and the latest version the site has.
struct UpdateListEntry {
    QString name;   // field 1, trimmed ("Tolvane.exe", "MST.FDB", ...)
    QString latest; // field 2, trimmed; empty when the line has no second field
};

// Splits one line as the maker's list writer quotes it: fields separated by commas, a field in
// double quotes may hold commas and blanks (a doubled quote inside is one quote); outside quotes
// blanks and control characters separate fields too and are dropped; a comma that ends the line
// adds an empty field.
QStringList splitUpdateListLine(const QString& line);

// The text of the list: UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped),
// otherwise code page 932, in which the maker's Windows tools write it.
QString decodeUpdateList(const QByteArray& bytes);

// The entries of the list in their order; lines that yield no field are skipped.
QList<UpdateListEntry> readUpdateList(const QByteArray& bytes);

// The comparison number of a dotted version: the parts' digits run together, the last part
// padded to three digits ("1.0.0.8" is 100008, "1.2.3" is 12003); 0 when empty or too large.
int VersionToNumber(const QString& version);

// The date-time 0 of the maker's tools (1899-12-30 00:00), the value of an unreadable date.
QDateTime zeroDateTime();

// A date as HTTP headers write it ("Tue, 15 Nov 1994 12:45:26 GMT"), taken as written (the
// zone is ignored); zeroDateTime() when it cannot be read.
QDateTime ParseHttpDate(const QString& text);

// "yyyymmddhhnn" of a date-time: the form [UPD] TIME keeps the list's time stamp in.
QString updateTimeText(const QDateTime& when);

// Whether an installer kept beside the updater must be downloaded again: its size (taken as a
// signed 32-bit number, 0 when it does not fit) is at most 78,000,000 bytes, or its version is
// not the listed one (newer is not reused either: the installer must be the listed version),
// or the list gives no version.
bool setupNeedsDownload(qint64 size, int localVersion, int listedVersion);
