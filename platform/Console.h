// SPDX-License-Identifier: MIT
// The terminal of the command line: messages as the windows word them, and typed answers.
#pragma once

#include <QString>

#include <optional>

class QTextStream;

namespace Console {

// A message as a terminal shows it: its CR LF line breaks as newlines, one newline after it,
// flushed at once so it stands before anything the program prints next.
void printMessage(QTextStream& stream, const QString& text);

// The text with its CR LF line breaks as newlines.
QString asLines(QString text);

// Asks on the terminal and reads one line (without its line break). With `hidden` the typed
// text is not echoed, as the windows' masked prompt. Without a terminal there is nobody to
// ask: nullopt, as when a dialog is cancelled.
std::optional<QString> askLine(QTextStream& prompts, const QString& prompt, bool hidden = false);

} // namespace Console
