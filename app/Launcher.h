// SPDX-License-Identifier: MIT
// The normal start of Tolvane: the application, the launcher and its message loop.
#pragma once

#include "ui/WindowOpener.h"

class SingleInstance;

// Initialises the desktop application, answers later starts through the guard, wires the
// settings window into the launcher and the drug-information window, shows the launcher and
// runs the message loop. Returns the loop's exit code.
int RunLauncher(int& argc, char** argv, SingleInstance& guard);

// The application-wide settings of the running QApplication that RunLauncher makes: its
// name and quitting with the last window; no display name (window titles stay as they are).
void ConfigureApplication();

// What opens the settings window, for the launcher and the drug-information window; empty
// when the program is built without it.
WindowOpener settingsWindowOpener();

// What runs the checkup CSV export from the drug-information window `parent` (its connection,
// clock and refresh timer); nothing for another parent.
WindowOpener exportWindowOpener();
