// SPDX-License-Identifier: MIT
// The text log (Log.txt) and the helpers around it.
#pragma once

#include "base/ErrorException.h"
#include "base/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The log file to write to: the [FIRST] LOG setting when its folder (the path with every
// "Log.txt" removed) exists on a mounted volume and the path itself is not a folder,
// otherwise Log.txt in the installation folder.
QString GetLogPath();

// Appends "yyyy/MM/dd H:mm:ss message" and CR LF, creating the file when needed. The message's
// control characters are written visibly (visibleControls, core/TextRules.h): one call, one line.
// An Error of kind File when the file can be neither appended to nor created.
// On a thread whose output is held back (core/DeferredOutput.h) the line is held, with the time
// it was produced, and written when it is played back.
Result<void> WriteLog(const QString& logPath, const QString& message);

// Appends the line with the time it was produced, its text as it is given (never held back):
// the playing back of lines WriteLog and tryWriteLog held, whose control characters are
// already written visibly.
Result<void> writeLogAt(const QString& logPath, const QDateTime& when, const QString& message);

// The one line of the programs' own with a bare carriage return inside (the updater's line on
// downloading Setup.exe): both parts written visibly like any message, the CR between them as
// it is. Written at once, never held back.
Result<void> WriteLogAroundCr(const QString& logPath, const QString& before, const QString& after);

// WriteLog to the log file of the running action (core/ActionSettings.h), resolved when its
// settings were read; outside any action WriteLog(GetLogPath(), message). For the many places
// that log one line. Throws ErrorException (the Error of WriteLog) when the line cannot be
// written, which stops the action at its handler boundary.
void logLine(const QString& message);

// logLine for a caller that returns a Result: the Error of WriteLog instead of the exception.
Result<void> writeLogLine(const QString& message);

// logLine for work that must go on when the log cannot be written (a request to ORCA):
// a line that cannot be written is dropped.
void tryLogLine(const QString& message);

// The roots of the mounted volumes (Linux has no drive letters: "/" and every mount point).
void GetDriveList(QStringList& list);

// The current local time as "yyyy-mm-dd hh:mm:ss" (24-hour clock).
QString NowText();

// The log's date-time: what Japanese Windows writes for the short date and the long time.
QString logTimestamp(const QDateTime& when);

// The size of a file in bytes, or -1 when it does not exist or is a folder.
qint64 FileSizeOf(const QString& path);
