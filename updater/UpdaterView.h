// SPDX-License-Identifier: MIT
// What the update run shows in the updater's window, without knowing its widgets.
#pragma once

#include <QString>
#include <QtGlobal>

// The window of the updater as the run sees it: the status label, the progress bar, the "終了"
// button, the choice dialog and the window's own closing. Message boxes and program starts go
// through the Ui of the program, as in every window.
class UpdaterView {
public:
    virtual ~UpdaterView() = default;

    // Shows the status label (Label2) with the text and repaints it at once.
    virtual void setStatus(const QString& text) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // The progress bar's range and position in bytes.
    virtual void setProgress(qint64 maximum, qint64 position) = 0;
    // Makes "終了" (Button1) visible and enabled.
    virtual void showCloseButton() = 0;
    // Lets pending window messages run (repaints, the close box).
    virtual void processEvents() = 0;
    // The choice dialog (TfrmCfmDsp::DspSet): 1 program update, 2 master only, 0 none.
    virtual int askUpdateChoice(int programUpdate, int masterUpdate) = 0;
    // Closes the window, which ends the updater.
    virtual void closeWindow() = 0;
};
