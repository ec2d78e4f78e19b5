// SPDX-License-Identifier: MIT
// The one door through which logic reaches dialogs and the desktop.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Everything that on the clinic's Windows machines is a dialog or a shell call reaches the
// logic through this interface: the windows pass the Qt implementation, the command line a
// console one, and tests a recording fake that answers as scripted.
class Ui {
public:
    enum class MessageKind { Warning, Error, Information, Confirmation };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No, Cancel };

    virtual ~Ui() = default;

    virtual Answer messageBox(MessageKind kind, const QString& text, Buttons buttons = Buttons::Ok) = 0;

    // File-open dialog; the empty text when cancelled. Filters in Qt's "Text (*.ext)" form.
    virtual QString openFileName(const QString& title, const QStringList& filters) = 0;
    // File-save dialog; the empty text when cancelled.
    virtual QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) = 0;
    // Folder dialog; the empty text when cancelled.
    virtual QString folderName(const QString& title, const QString& start) = 0;
    // One-line prompt with masked input; nullopt when cancelled.
    virtual std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) = 0;

    // Busy (hourglass) cursor on and off.
    virtual void setBusy(bool busy) = 0;

    virtual void setClipboardText(const QString& text) = 0;

    // The shell's open action on a document or address (the desktop's default handler).
    virtual bool shellOpen(const QString& documentOrUrl) = 0;
    // Starts a program with a parameter text as the shell would ("open" or "runas").
    virtual bool shellExecute(const QString& program, const QString& parameters, const QString& verb = QString()) = 0;
};

// Keeps the busy cursor on for one scope, whatever happens inside it.
class BusyScope final {
public:
    explicit BusyScope(Ui& ui)
        : m_ui(ui)
    {
        m_ui.setBusy(true);
    }
    ~BusyScope() { m_ui.setBusy(false); }
    Q_DISABLE_COPY_MOVE(BusyScope)

private:
    Ui& m_ui;
};
