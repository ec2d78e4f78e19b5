// SPDX-License-Identifier: MIT
// Starting a program as the Windows shell does, on a desktop without that shell.
#pragma once

#include <QString>
#include <QStringList>

namespace ShellStart {

// Splits a parameter text the way a Windows program splits its command line: blanks and
// tabs separate arguments, double quotes group and are removed, 2n backslashes before a
// quote give n backslashes (and the quote groups), 2n+1 give n and a literal quote, a doubled
// quote inside a quoted part is a literal quote, other backslashes stay as they are.
QStringList splitWindowsCommandLine(const QString& parameters);

// Starts the program detached with the split parameters; the started program outlives us.
// The verb "runas" starts it through pkexec (the desktop's elevation prompt) and fails when
// pkexec is missing; an empty verb and "open" start it directly. False when it did not start.
bool startProgram(const QString& program, const QString& parameters, const QString& verb = QString());

} // namespace ShellStart
