// SPDX-License-Identifier: MIT
// user.ini in the installation folder: read and written at the moment of use, never cached.
#pragma once

#include "base/Result.h"

#include <QString>

// The folder of the running program file, ending with "/"; `tolvane-cli --home` and the
// tests name another one with setInstallFolder.
QString installFolder();
void setInstallFolder(const QString& folder);

// A file a setting names ([PARAMA] CAFILE): the value trimmed, and a relative name taken from
// the installation folder rather than from wherever the program was started. Empty stays empty.
QString fileInInstallFolder(const QString& value);

// The full name of user.ini in the installation folder.
QString settingsFilePath();

// The full name of PatientCache.csv in the installation folder: the patients of the reception
// lists, which the search and the checkup export read.
QString patientCachePath();

// The value of the key, or `defaultValue` when the file, the section or the key is missing.
// A file that cannot be read reads as the default.
QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue);

// Writes the value (possibly empty) and keeps every other line. On failure the error says why;
// the file is replaced atomically, so it is never half-written.
Result<void> WriteIniValue(const QString& section, const QString& key, const QString& value);

// Like WriteIniValue on folder + "user.ini"; the folder must end with a path delimiter.
Result<void> WriteIniValueIn(const QString& folder, const QString& section, const QString& key, const QString& value);

// Reads from folder + "user.ini".
QString ReadIniValueIn(const QString& folder, const QString& section, const QString& key, const QString& defaultValue);
