// SPDX-License-Identifier: MIT
// Files and folders only this user controls: logs appended without following links, the
// program files a start may trust, the user's private runtime folder.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

// Appends the bytes to `path`, creating it with mode 0600. Only a regular file of this user
// with one name is appended to: a link is never followed (a planted link would make us write
// into whatever it names), and a FIFO, a device, another account's file or a second hard link
// is refused. An existing file keeps its mode when that is narrower than 0600, otherwise it
// becomes 0600: log lines carry patient IDs. The error's message names `path` and the reason.
Result<void> appendToOwnFile(const QString& path, const QByteArray& bytes);

// Whether the program file may be started: a regular file (not a link) owned by this user or
// by root, in a folder owned by one of them, and neither can be written by another account
// (the group counts as another account unless it is the owner's private group). Otherwise an
// error whose message names the file or the folder and why it is refused.
Result<void> checkProgramMayRun(const QString& programPath);

// A folder of this user's own (mode 0700, created when missing) for the single-instance lock
// when the user's login has no private runtime folder; empty when none can be had. It lies in the
// user's private configuration folder, never in a folder other accounts can write to, and is
// per machine, so a home folder shared between machines keeps one guard per machine.
QString privateRuntimeFolder();

// True for a folder that is a real folder (not a link) of this user that nobody else may
// read or write.
bool isPrivateFolder(const QString& folder);
