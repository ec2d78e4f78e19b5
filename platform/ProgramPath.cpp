// SPDX-License-Identifier: MIT
// The program file that is running.
#include "ProgramPath.h"

#include <QFileInfo>

QString ownProgramPath(const QString& argv0)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
    return QFileInfo(argv0).absoluteFilePath();
}
