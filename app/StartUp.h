// SPDX-License-Identifier: MIT
// Tolvane's process start: the hand-back mark, the single-instance guard, the hand-over to Quorvel.
#pragma once

#include <QString>

#include <functional>

class SingleInstance;

enum class StartUpOutcome {
    ShowLauncher,   // normal start: the launcher is shown
    HandedOver,     // Quorvel was started; this process ends without a window
    AlreadyRunning, // the running instance was asked to come to the front; this process ends
};

// Starts a program with a parameter text as the shell does; false when it did not start.
using ShellStartFunction = std::function<bool(const QString& program, const QString& parameters)>;

// The name of the guard ("Local\" of the Windows name is the per-user runtime folder here).
QString singleInstanceName();

// Runs the start-up in its order on the settings of the installation folder (the folder of
// `programPath`, which must be the installation folder the settings are read from):
//  1. [CALL] STATUS equal to "1" (exactly) is emptied and skips the hand-over;
//  2. when another instance holds the guard, it is asked to show its window and we end;
//  3. [UPDATE] MODE equal to "1" after trimming skips the hand-over;
//  4. otherwise, with "Quorvel.exe" beside the program, Quorvel is started with the program's
//     own path in double quotes as the only parameter, the guard is released and we end.
//     When Quorvel cannot be started, that is logged and the start goes on normally (the
//     guard is kept).
StartUpOutcome RunStartUp(const QString& programPath, SingleInstance& guard, const ShellStartFunction& shellStart);

// Shows, restores and raises this process's window titled "ヴェルモラ" (the drug-information
// window when it is open, else the launcher); nothing when there is none.
void ActivateRunningInstance();
