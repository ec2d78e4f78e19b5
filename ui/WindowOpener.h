// SPDX-License-Identifier: MIT
// How a window opens another window it does not know.
#pragma once

#include <functional>

class QWidget;
class Ui;

// Opens a window modally over `parent`, its dialogs going through `ui`. The program gives
// one to each window that opens a window of another library (the settings window from the
// launcher and from the drug-information menu), so neither library links the other.
using WindowOpener = std::function<void(Ui& ui, QWidget* parent)>;
