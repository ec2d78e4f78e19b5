// SPDX-License-Identifier: MIT
// The normal start of Tolvane: the application, the launcher and its message loop.
#pragma once

class SingleInstance;

// Initialises the desktop application titled "ヴェルモラ", answers later starts through the
// guard, wires the settings window into the launcher and the drug-information window, shows
// the launcher and runs the message loop. Returns the loop's exit code.
int RunLauncher(int& argc, char** argv, SingleInstance& guard);

// Lets both windows open the settings window.
void installSettingsWindow();
