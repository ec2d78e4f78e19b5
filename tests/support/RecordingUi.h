// SPDX-License-Identifier: MIT
// A Ui that records every call and answers as a test scripted it.
#pragma once

#include "core/Ui.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class RecordingUi final : public Ui {
public:
    struct Message {
        MessageKind kind;
        QString text;
        Buttons buttons;
    };

    Answer messageBox(MessageKind kind, const QString& text, Buttons buttons) override;
    QString openFileName(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters, const QString& defaultName) override;
    QString folderName(const QString& title, const QString& start) override;
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override;
    void setBusy(bool busy) override;
    void setClipboardText(const QString& text) override;
    bool shellOpen(const QString& documentOrUrl) override;
    bool shellExecute(const QString& program, const QString& parameters, const QString& verb) override;

    // Scripted answers, taken in order; a missing answer is Ok/Yes, the empty text or cancel.
    std::deque<Answer> answers;
    std::deque<QString> fileNames;
    std::deque<std::optional<QString>> passwords;
    bool shellResult = true;

    // What happened.
    QList<Message> messages;
    QStringList dialogTitles;
    QStringList clipboard;
    QStringList opened;
    QList<QStringList> executed; // program, parameters, verb
    int busyDepth = 0;
    int busyCalls = 0;
};
