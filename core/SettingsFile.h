// SPDX-License-Identifier: MIT
// user.ini read whole, for the settings of one action, and the log rules that go with them.
#pragma once

#include "IniFile.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// user.ini in the installation folder, read and parsed once; nullopt when it is missing or
// cannot be read. The settings of one action come from one such read.
std::optional<IniFile> readSettingsFile();

// How many times this process has read a user.ini (any folder): one read per action is the
// rule, and this is how a test sees it kept.
quint64 settingsFileReads();

// The log file for a [FIRST] LOG value already read, by the rule of GetLogPath.
QString resolveLogPath(const QString& configured);
