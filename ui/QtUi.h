// SPDX-License-Identifier: MIT
// The Ui of the windows: Qt dialogs, the override cursor, the clipboard and the desktop.
#pragma once

#include "core/Ui.h"

class QWidget;

// Message boxes, dialogs and the busy cursor of the running application.
class QtUi final : public Ui {
    Q_DISABLE_COPY_MOVE(QtUi)

public:
    QtUi() = default;
    ~QtUi() override = default;

    // The application's override cursor; calls nest.
    void setBusy(bool busy) override;
    // Removes every busy cursor this Ui set (after a handler ended by an error).
    void resetBusy();

    // Dialogs, owned by the window that is active when they open so they stay in front of it.
    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons) override;
    QString openFileName(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) override;
    QString folderName(const QString& title, const QString& start) override;
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override;

    // The desktop: its clipboard, its default handlers and program starts.
    void setClipboardText(const QString& text) override;
    bool shellOpen(const QString& documentOrUrl) override;
    bool shellExecute(const QString& program, const QString& parameters, const QString& verb) override;

private:
    static QWidget* owner();
    int m_busyDepth = 0;
};
