// SPDX-License-Identifier: MIT
// Qt's plugin search limited to Qt's own plugin folder.
#include "QtPluginSearch.h"

#include "ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

const char kPluginPathVariable[] = "QT_PLUGIN_PATH";

// Qt's own plugin folder, taken before the application object exists: from then on Qt also
// reads a "qt.conf" in the program's folder, which must not choose where plugins come from.
const QString& qtPluginFolder()
{
    static const QString folder = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return folder;
}

} // namespace

void restrictQtPluginSearch()
{
    const QString plugins = qtPluginFolder();
    if (!QCoreApplication::instance()) {
        // When the application object is made, Qt recomputes its list, adds the program's
        // folder and then replays what setLibraryPaths changed: it removes the folders that
        // were in the list replaced and are not in the new one. The program's folder is
        // therefore put into the list that is replaced (through the variable Qt reads for it),
        // so that the replay removes it again.
        const bool hadVariable = qEnvironmentVariableIsSet(kPluginPathVariable);
        const QByteArray variable = qgetenv(kPluginPathVariable);
        const QString programFolder = QFileInfo(ownProgramPath(QString())).absolutePath();
        qputenv(kPluginPathVariable, QFile::encodeName(QDir(programFolder).canonicalPath()));
        (void)QCoreApplication::libraryPaths();
        if (hadVariable)
            qputenv(kPluginPathVariable, variable);
        else
            qunsetenv(kPluginPathVariable);
    }
    QCoreApplication::setLibraryPaths({plugins});
}
