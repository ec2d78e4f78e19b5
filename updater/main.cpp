// SPDX-License-Identifier: MIT
// Quorvel.exe: the updater Tolvane hands over to at start.
#include "TfrmMain.h"

#include "core/Settings.h"
#include "platform/ProgramPath.h"
#include "platform/QtPluginSearch.h"
#include "ui/QtUi.h"

#include <QApplication>
#include <QFileInfo>

const void* quorvelVersionBlockAddress();

int main(int argc, char** argv)
{
    // The version block stays in the program file (the backup names copies by it).
    const void* volatile versionBlock = quorvelVersionBlockAddress();
    (void)versionBlock;

    setInstallFolder(
        QFileInfo(ownProgramPath(QString::fromLocal8Bit(argc > 0 ? argv[0] : "Quorvel.exe"))).absolutePath());
    restrictQtPluginSearch();
    QApplication app(argc, argv);
    restrictQtPluginSearch();
    QtUi ui;
    const QStringList arguments = QApplication::arguments().mid(1);
    quorvel::TfrmMain window(ui, arguments);
    window.show();
    return app.exec();
}
