// SPDX-License-Identifier: MIT
// The normal start of Tolvane.
#include "Launcher.h"

#include "StartUp.h"
#include "TfrmMain.h"

#include "druginfo/QtUi.h"
#include "druginfo/TfrmDrugInfo.h"
#include "platform/SingleInstance.h"

#include <QApplication>

#ifdef TOLVANE_HAVE_SETTINGS_WINDOW
#include "settings/TfrmSetting.h"
#endif

void installSettingsWindow()
{
#ifdef TOLVANE_HAVE_SETTINGS_WINDOW
    TfrmDrugInfo::setSettingsWindowOpener([](Ui& ui, QWidget* parent) {
        TfrmSetting form(ui, parent);
        form.exec();
    });
#endif
}

int RunLauncher(int& argc, char** argv, SingleInstance& guard)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("ヴェルモラ"));
    QApplication::setQuitOnLastWindowClosed(true);

    // A later start of the same user asks us to come to the front.
    guard.listen([] { ActivateRunningInstance(); });

    installSettingsWindow();
    QtUi ui;
    TfrmMain main(ui);
    main.show();
    return app.exec();
}
