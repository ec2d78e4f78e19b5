// SPDX-License-Identifier: MIT
// Tolvane's process start.
#include "StartUp.h"

#include "app/SingleInstance.h"
#include "core/HandBack.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "platform/OwnFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace {

const QString kWindowTitle = QStringLiteral("ヴェルモラ");

} // namespace

QString singleInstanceName()
{
    return QStringLiteral("Tolvane_Singleton_Mutex_Brenmoor");
}

StartUpOutcome RunStartUp(const QString& programPath, SingleInstance& guard, const ShellStartFunction& shellStart)
{
    // Quorvel marks the start it makes, so that this start does not hand over again: in its
    // environment, which holds even when the settings file cannot be written, and in
    // [CALL] STATUS. The variable goes at once, so that nothing this start runs inherits it.
    bool skipHandOver = qgetenv(kStartedByQuorvelVariable) == "1";
    qunsetenv(kStartedByQuorvelVariable);

    if (ReadIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QString()) == QLatin1String("1")) {
        // Clearing the mark is as good as the file allows; this start goes on either way.
        const Result<void> cleared = WriteIniValue(QStringLiteral("CALL"), QStringLiteral("STATUS"), QString());
        if (!cleared)
            WriteLog(QStringLiteral("[CALL] STATUSを消去できませんでした: ") + cleared.error().message);
        skipHandOver = true;
    }

    if (guard.acquire() == SingleInstance::State::AlreadyRunning) {
        guard.askOwnerToActivate();
        return StartUpOutcome::AlreadyRunning;
    }
    // A guard that cannot be made leaves us running as a single instance.

    const QString mode = trimText(ReadIniValue(QStringLiteral("UPDATE"), QStringLiteral("MODE"), QString()));
    if (mode == QLatin1String("1"))
        skipHandOver = true; // manual update mode

    if (!skipHandOver) {
        const QFileInfo program(programPath);
        const QString updater = program.absolutePath() + QStringLiteral("/Quorvel.exe");
        if (QFileInfo::exists(updater)) {
            const Result<void> trusted = checkProgramMayRun(updater);
            if (!trusted) {
                // A program another account could have put there is not run; the start goes
                // on as without an updater, and the log says why.
                WriteLog(QStringLiteral("Quorvel.exeを起動できないため通常どおり起動します: ")
                         + trusted.error().message);
            } else if (shellStart(updater, QLatin1Char('"') + program.absoluteFilePath() + QLatin1Char('"'))) {
                // The Tolvane that Quorvel starts afterwards must be able to take the guard.
                guard.release();
                return StartUpOutcome::HandedOver;
            } else {
                // Quorvel did not start: ending now would leave the user with nothing. Say so
                // in the log and start normally (the guard stays ours).
                WriteLog(QStringLiteral("Quorvel.exeを起動できませんでした。通常どおり起動します: ")
                         + QDir::toNativeSeparators(updater));
            }
        }
    }
    return StartUpOutcome::ShowLauncher;
}

void ActivateRunningInstance()
{
    QWidget* target = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isWindow() && modal->windowTitle() == kWindowTitle) {
        target = modal;
    } else {
        // The topmost of our windows with the title: a modal one over the launcher first.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (window->windowTitle() != kWindowTitle || !window->isVisible())
                continue;
            if (!target || window->isModal())
                target = window;
        }
        if (!target) {
            for (QWidget* window : windows) {
                if (window->windowTitle() == kWindowTitle && window->isWindow()) {
                    target = window;
                    break;
                }
            }
        }
    }
    if (!target)
        return;
    if (target->isMinimized())
        target->showNormal(); // restore
    else
        target->show();
    target->raise();
    target->activateWindow();
}
