// SPDX-License-Identifier: MIT
// A window's status line: one red label that tells what went wrong with the last action, shown
// while that failure stands and hidden once an action goes well.
#pragma once

#include <QLabel>
#include <QString>

class StatusLabel final : public QLabel {
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // Shows the text (on one or more lines) in red.
    void setStatus(const QString& text);
    // Empties and hides the line.
    void clearStatus();
};

// The warning of a log line that could not be written since it was last reported
// (takeLogFailure, core/Log.h) on the line, or the line cleared when every line was written.
// For the end of a window's action.
void showLogFailure(StatusLabel& label);
