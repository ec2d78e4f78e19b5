// SPDX-License-Identifier: MIT
// A window's status line.
#include "StatusLabel.h"

#include "core/Log.h"

#include <QPalette>

StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
    QPalette red = palette();
    red.setColor(QPalette::WindowText, Qt::red);
    setPalette(red);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void StatusLabel::setStatus(const QString& text)
{
    setText(text);
    show();
}

void StatusLabel::clearStatus()
{
    clear();
    hide();
}

void showLogFailure(StatusLabel& label)
{
    if (const std::optional<Error> failure = takeLogFailure())
        label.setStatus(logFailureWarning(*failure));
    else
        label.clearStatus();
}
