// SPDX-License-Identifier: MIT
// The Ui of the windows: Qt dialogs, the override cursor, the clipboard and the desktop.
#pragma once

#include "core/Ui.h"

class QWidget;

// Message boxes, dialogs and the busy cursor of the running application. Dialogs are owned by
// the window that is active when they open, so they stay in front of it.
class QtUi final : public Ui {
public:
    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons = Buttons::Ok) override;
    QString openFileName(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) override;
    QString folderName(const QString& title, const QString& start) override;
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override;
    void setBusy(bool busy) override;
    void setClipboardText(const QString& text) override;
    bool shellOpen(const QString& documentOrUrl) override;
    bool shellExecute(const QString& program, const QString& parameters, const QString& verb = QString()) override;

    // Removes every busy cursor this Ui set (after a handler ended by an error).
    void resetBusy();

private:
    static QWidget* owner();
    int m_busyDepth = 0;
};
