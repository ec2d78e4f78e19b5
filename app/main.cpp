// SPDX-License-Identifier: MIT
// Tolvane.exe: start-up, hand-over to Quorvel or the launcher.
#include "Launcher.h"
#include "StartUp.h"
#include "StartUpCleanUp.h"

#include "app/SingleInstance.h"
#include "core/Settings.h"
#include "platform/ProgramPath.h"
#include "platform/ShellStart.h"

#include <QFileInfo>

const void* tolvaneVersionBlockAddress();

int main(int argc, char** argv)
{
    // The version block stays in the program file (the reader looks for it there).
    const void* volatile versionBlock = tolvaneVersionBlockAddress();
    (void)versionBlock;

    const QString program = ownProgramPath(QString::fromLocal8Bit(argc > 0 ? argv[0] : "Tolvane.exe"));
    setInstallFolder(QFileInfo(program).absolutePath());

    SingleInstance guard(singleInstanceName());
    const StartUpOutcome outcome = RunStartUp(program, guard, [](const QString& updater, const QString& parameters) {
        return ShellStart::startProgram(updater, parameters);
    });
    if (outcome != StartUpOutcome::ShowLauncher)
        return 0;
    RemoveStaleTemporaryFiles();
    const int code = RunLauncher(argc, argv, guard);
    guard.release();
    return code;
}
