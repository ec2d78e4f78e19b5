// SPDX-License-Identifier: MIT
// The Ui of the command line: messages on standard error, questions on the terminal.
#pragma once

#include "core/Ui.h"

#include <QTextStream>

// Standard output and error as UTF-8 text, whatever the locale says.
struct Utf8Console {
    QTextStream out{stdout};
    QTextStream err{stderr};
    Utf8Console()
    {
        out.setEncoding(QStringConverter::Utf8);
        err.setEncoding(QStringConverter::Utf8);
    }
};

// Message boxes become lines on standard error (a message's CR LF a newline). Questions,
// file names and the password are asked on the terminal; without one (a script, a pipe) a
// question is answered "No" and a dialog is cancelled, so nothing is agreed to unseen.
// The clipboard of the command line is its standard output.
class ConsoleUi final : public Ui {
public:
    ConsoleUi(QTextStream& out, QTextStream& err);
    Q_DISABLE_COPY_MOVE(ConsoleUi)

    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons = Buttons::Ok) override;
    QString openFileName(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) override;
    QString folderName(const QString& title, const QString& start) override;
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override;
    void setBusy(bool busy) override;
    void setClipboardText(const QString& text) override;
    bool shellOpen(const QString& documentOrUrl) override;
    bool shellExecute(const QString& program, const QString& parameters, const QString& verb = QString()) override;

    // Whether questions can be asked (standard input is a terminal).
    static bool interactive();

private:
    // Writes the prompt on standard error and reads one line from the terminal.
    std::optional<QString> askLine(const QString& prompt, bool hidden = false);

    QTextStream& m_out;
    QTextStream& m_err;
};
