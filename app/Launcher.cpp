// SPDX-License-Identifier: MIT
// The normal start of Tolvane.
#include "Launcher.h"

#include "StartUp.h"
#include "TfrmMain.h"

#include "app/SingleInstance.h"
#include "druginfo/TfrmDrugInfo.h"
#include "export/ExportWindow.h"
#include "platform/QtPluginSearch.h"
#include "settings/TfrmSetting.h"
#include "ui/HandlerBoundary.h"
#include "ui/QtUi.h"

#include <QApplication>

WindowOpener settingsWindowOpener()
{
    return [](Ui& ui, QWidget* parent) {
        TfrmSetting form(ui, parent);
        form.exec();
    };
}

WindowOpener exportWindowOpener()
{
    return [](Ui& ui, QWidget* parent) {
        auto* form = qobject_cast<TfrmDrugInfo*>(parent);
        if (!form)
            return;
        const Result<void> exported =
            CheckupExportWindow::MenuExportTkkClick(ui, form, form->refreshTimer(), form->orca(), form->clock());
        if (!exported)
            showError(ui, form->refreshTimer(), exported.error());
    };
}

void ConfigureApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    // No application display name: the window system would append " — " and that name to the
    // title of every window, where each window must show its own caption only. The launcher's
    // caption "ヴェルモラ" is what the taskbar shows for the program.
    QApplication::setQuitOnLastWindowClosed(true);
}

int RunLauncher(int& argc, char** argv, SingleInstance& guard)
{
    restrictQtPluginSearch();
    QApplication app(argc, argv);
    restrictQtPluginSearch();
    ConfigureApplication();

    // A later start of the same user asks us to come to the front.
    guard.listen([] { ActivateRunningInstance(); });

    QtUi ui;
    TfrmMain main(ui, settingsWindowOpener());
    main.show();
    return app.exec();
}
