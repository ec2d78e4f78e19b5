// SPDX-License-Identifier: MIT
// "今すぐ更新を確認": hands over to the updater Quorvel as the start-up does, and ends Tolvane.
#pragma once

#include <QString>

#include <functional>

class Ui;

class UpdateNow final {
public:
    // "Quorvel.exe" in the folder of the running program file.
    static QString quorvelPath();
    static bool quorvelExists();
    // The full path of the running Tolvane program file, in that same folder.
    static QString ownProgramPath();

    // Asks, saves, starts Quorvel with Tolvane's own path in double quotes as the only
    // parameter and asks the program to end. Returns true when Quorvel was started.
    static bool BtnUpdateNowClick(Ui& ui, const std::function<void()>& save, const std::function<void()>& endProgram);
};
