// SPDX-License-Identifier: MIT
// "今すぐ更新を確認": hands over to the updater Quorvel as the start-up does, and ends Tolvane.
#include "UpdateNow.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/Ui.h"
#include "platform/OwnFiles.h"
#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QFileInfo>

QString UpdateNow::quorvelPath()
{
    return installFolder() + QStringLiteral("Quorvel.exe");
}

bool UpdateNow::quorvelExists()
{
    return QFileInfo(quorvelPath()).isFile();
}

QString UpdateNow::ownProgramPath()
{
    // The installation folder is the program's folder (another one only under --home or in
    // tests); Quorvel starts again the program it is given, in the folder it updates.
    return installFolder() + QFileInfo(::ownProgramPath(QCoreApplication::arguments().value(0))).fileName();
}

bool UpdateNow::BtnUpdateNowClick(Ui& ui, const std::function<void()>& save, const std::function<void()>& endProgram)
{
    if (!quorvelExists()) {
        ui.messageBox(Ui::MessageKind::Warning,
                      QStringLiteral("Quorvel.exe が見つかりません。\r\n本体と同じフォルダに配置してください。"));
        return false;
    }
    if (const Result<void> trusted = checkProgramMayRun(quorvelPath()); !trusted) {
        // As at start-up: a program another account could have put there is not run.
        WriteLog(QStringLiteral("Quorvel.exeを起動できないため更新を確認しません: ") + trusted.error().message);
        ui.messageBox(Ui::MessageKind::Warning,
                      QStringLiteral("Quorvel.exe を起動できません。\r\n") + trusted.error().message);
        return false;
    }
    const Ui::Answer answer =
        ui.messageBox(Ui::MessageKind::Confirmation,
                      QStringLiteral("更新確認のため一度アプリを終了し、Quorvel.exe を起動します。\r\n続行しますか？"),
                      Ui::Buttons::YesNo);
    if (answer != Ui::Answer::Yes)
        return false;
    if (save)
        save();
    // As at start-up, the result of the start is not examined.
    ui.shellExecute(quorvelPath(), QLatin1Char('"') + ownProgramPath() + QLatin1Char('"'));
    if (endProgram)
        endProgram();
    return true;
}
