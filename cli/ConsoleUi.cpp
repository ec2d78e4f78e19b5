// SPDX-License-Identifier: MIT
// The Ui of the command line.
#include "ConsoleUi.h"

#include "core/TextRules.h"
#include "platform/Console.h"
#include "platform/ShellStart.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

// Answers the program's dialogs over two text streams held by reference, so both must outlive the
// object. Messages and prompts go to m_err, which leaves m_out to the text a command hands over as
// its clipboard. The name, password and yes/no questions share askLine, whose empty optional means
// that no line was obtained; each caller turns that into its own form of cancelling.
ConsoleUi::ConsoleUi(QTextStream& out, QTextStream& err)
    : m_out(out)
    , m_err(err)
{ }

bool ConsoleUi::interactive()
{
    return ::isatty(STDIN_FILENO) != 0;
}

std::optional<QString> ConsoleUi::askLine(const QString& prompt, bool hidden)
{
    return Console::askLine(m_err, prompt, hidden);
}

Ui::Answer ConsoleUi::messageBox(MessageKind, const QString& text, Buttons buttons)
{
    // The text exactly as the window shows it, so scripts can match it.
    Console::printMessage(m_err, text);
    // Nothing is to be decided here, so no input is read and a script cannot stall on it.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    const std::optional<QString> answer = askLine(QStringLiteral("[y/N] "));
    if (!answer)
        return Answer::No;
    // Any other text, an empty line included, means No, as the capital N in the prompt announces.
    const QString a = asciiLower(trimText(*answer));
    return (a == QLatin1String("y") || a == QLatin1String("yes") || a == QStringLiteral("はい")) ? Answer::Yes
                                                                                                 : Answer::No;
}

QString ConsoleUi::openFileName(const QString& title, const QStringList&)
{
    return askLine(title + QStringLiteral(": ")).value_or(QString());
}

QString ConsoleUi::saveFileName(const QString& title, const QStringList&, const QString& defaultName)
{
    const QString name = askLine(QStringLiteral("%1 [%2]: ").arg(title, defaultName)).value_or(QString());
    // An empty line at a terminal accepts the default shown in brackets; without a terminal the
    // name stays empty, which cancels.
    return name.isEmpty() && interactive() ? defaultName : name;
}

QString ConsoleUi::folderName(const QString& title, const QString& start)
{
    const QString name = askLine(QStringLiteral("%1 [%2]: ").arg(title, start)).value_or(QString());
    return name.isEmpty() && interactive() ? start : name;
}

std::optional<QString> ConsoleUi::passwordPrompt(const QString& caption, const QString& prompt)
{
    return askLine(QStringLiteral("%1 - %2: ").arg(caption, prompt), true);
}

void ConsoleUi::setBusy(bool)
{
    // A command line shows no cursor; the command simply returns when it is done.
}

void ConsoleUi::setClipboardText(const QString& text)
{
    m_out << Console::asLines(text);
    if (!text.endsWith(QLatin1Char('\n')))
        m_out << '\n';
    m_out.flush();
}

bool ConsoleUi::shellOpen(const QString& documentOrUrl)
{
    // The desktop's default handler for a document or an address.
    const QFileInfo file(documentOrUrl);
    const QString target = file.exists() ? file.absoluteFilePath() : documentOrUrl;
    // True means only that xdg-open was started, not that it could open the target.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool ConsoleUi::shellExecute(const QString& program, const QString& parameters, const QString& verb)
{
    return ShellStart::startProgram(program, parameters, verb);
}
