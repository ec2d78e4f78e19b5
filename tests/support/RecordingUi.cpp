// SPDX-License-Identifier: MIT
// A Ui that records every call and answers as a test scripted it.
#include "RecordingUi.h"

Ui::Answer RecordingUi::messageBox(MessageKind kind, const QString& text, Buttons buttons)
{
    messages.append({kind, text, buttons});
    if (answers.empty())
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

QString RecordingUi::openFileName(const QString& title, const QStringList&)
{
    dialogTitles.append(title);
    if (fileNames.empty())
        return {};
    const QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QString RecordingUi::saveFileName(const QString& title, const QStringList&, const QString&)
{
    return openFileName(title, {});
}

QString RecordingUi::folderName(const QString& title, const QString&)
{
    return openFileName(title, {});
}

std::optional<QString> RecordingUi::passwordPrompt(const QString& caption, const QString&)
{
    dialogTitles.append(caption);
    if (passwords.empty())
        return std::nullopt;
    const auto p = passwords.front();
    passwords.pop_front();
    return p;
}

void RecordingUi::setBusy(bool busy)
{
    busyDepth += busy ? 1 : -1;
    ++busyCalls;
}

void RecordingUi::setClipboardText(const QString& text)
{
    clipboard.append(text);
}

bool RecordingUi::shellOpen(const QString& documentOrUrl)
{
    opened.append(documentOrUrl);
    return shellResult;
}

bool RecordingUi::shellExecute(const QString& program, const QString& parameters, const QString& verb)
{
    executed.append({program, parameters, verb});
    return shellResult;
}
