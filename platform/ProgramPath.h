// SPDX-License-Identifier: MIT
// The program file that is running, the anchor of the installation folder.
#pragma once

#include <QString>

// The running program file: what the system names as this process's executable, or, when it
// cannot tell, `argv0` (the program's first argument) made absolute.
QString ownProgramPath(const QString& argv0);
