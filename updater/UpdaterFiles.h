// SPDX-License-Identifier: MIT
// The updater's small file services: the backup before a replacement, file versions, free space.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Copies the database, its settings file, the sibling program and the updater into the backup
// folder ([PARAM] BACKUP, or "BKData/" beside the updater, created when missing; a configured
// folder that does not exist is not created and nothing is copied) under names stamped with
// `now`; each copy on its own, each success a line of "Log/backup.log". Returns 1.
int BackupDataFiles(const QString& caption, const QDateTime& now = QDateTime::currentDateTime());

// The FileVersion text of the file's version resource exactly as stored, or the empty text.
QString GetFileVersionString(const QString& path);

// The bytes available to this user on the volume that holds `root`; -1 when it cannot be asked.
qint64 DiskFreeBytes(const QString& root);

// Replaces Tolvane.exe in the installation folder with the verified bytes: a temporary file
// beside it, flushed to disk and renamed over it, so a crash or a power cut leaves the old or
// the new program whole, never a mixture. The program keeps its permission bits.
Result<void> ReplaceMainProgramFile(const QByteArray& verified);

// Removes the folders "quorvel-setup-*" of this user in `tempFolder` that are older than a day:
// each holds a copy of an installer started in an earlier run. Links and other users' entries
// stay. Returns how many went.
int removeOldInstallerFolders(const QString& tempFolder, const QDateTime& now = QDateTime::currentDateTime());
