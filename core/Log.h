// SPDX-License-Identifier: MIT
// The text log (Log.txt) and the helpers around it.
#pragma once

#include "LogFailure.h"

#include "base/ErrorException.h"
#include "base/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The log file to write to: the [FIRST] LOG setting when its folder (the path with every
// "Log.txt" removed) exists on a mounted volume and the path itself is not a folder,
// otherwise Log.txt in the installation folder.
QString GetLogPath();

// The one call that writes a log line: appends "yyyy/MM/dd H:mm:ss message" and CR LF to
// `logPath`, creating the file when needed. The message's control characters are written
// visibly (visibleControls, core/TextRules.h): one call, one line. On a thread whose output is
// held back (core/DeferredOutput.h) the line is held, with the time it was produced, and written
// when it is played back.
// The log never stops work: it never throws, and a line that cannot be written is dropped; the
// first such failure is kept for the action to report once (takeLogFailure).
void WriteLog(const QString& logPath, const QString& message) noexcept;
// The same on the log of the running action (core/ActionSettings.h), resolved when its settings
// were read; outside any action on GetLogPath().
void WriteLog(const QString& message) noexcept;

// The one line of the programs' own with a bare carriage return inside (the updater's line on
// downloading Setup.exe): both parts written visibly like any message, the CR between them as
// it is. Written at once, never held back; a failure is kept as WriteLog keeps it.
void WriteLogAroundCr(const QString& logPath, const QString& before, const QString& after) noexcept;

// Writes a line held back on a worker with the time it was produced, its text as it was held
// (control characters already written visibly). Used by the playing back of held output only.
void writeHeldLogLine(const QString& logPath, const QDateTime& when, const QString& shownMessage) noexcept;

// The roots of the mounted volumes (Linux has no drive letters: "/" and every mount point).
void GetDriveList(QStringList& list);

// The current local time as "yyyy-mm-dd hh:mm:ss" (24-hour clock).
QString NowText();

// The log's date-time: what Japanese Windows writes for the short date and the long time.
QString logTimestamp(const QDateTime& when);

// The size of a file in bytes, or -1 when it does not exist or is a folder.
qint64 FileSizeOf(const QString& path);
