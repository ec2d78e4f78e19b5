// SPDX-License-Identifier: MIT
// The Ui of the command line.
#include "ConsoleUi.h"

#include "core/TextRules.h"
#include "platform/ShellStart.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString asLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Echo off on the terminal for one scope (the password prompt).
class EchoOff final {
public:
    EchoOff()
    {
        m_active = ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

} // namespace

ConsoleUi::ConsoleUi(QTextStream& out, QTextStream& err)
    : m_out(out)
    , m_err(err)
{
}

bool ConsoleUi::interactive()
{
    return ::isatty(STDIN_FILENO) != 0;
}

std::optional<QString> ConsoleUi::askLine(const QString& prompt, bool hidden)
{
    if (!interactive())
        return std::nullopt;
    m_err << prompt;
    m_err.flush();
    std::string line;
    bool read = false;
    {
        std::optional<EchoOff> echo;
        if (hidden)
            echo.emplace();
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (hidden) {
        m_err << '\n';
        m_err.flush();
    }
    if (!read)
        return std::nullopt;
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

Ui::Answer ConsoleUi::messageBox(MessageKind, const QString& text, Buttons buttons)
{
    // The text exactly as the window shows it, so scripts can match it.
    m_err << asLines(text) << '\n';
    m_err.flush();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    const std::optional<QString> answer = askLine(QStringLiteral("[y/N] "));
    if (!answer)
        return Answer::No;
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
    m_out << asLines(text);
    if (!text.endsWith(QLatin1Char('\n')))
        m_out << '\n';
    m_out.flush();
}

bool ConsoleUi::shellOpen(const QString& documentOrUrl)
{
    // The desktop's default handler for a document or an address.
    const QFileInfo file(documentOrUrl);
    const QString target = file.exists() ? file.absoluteFilePath() : documentOrUrl;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool ConsoleUi::shellExecute(const QString& program, const QString& parameters, const QString& verb)
{
    return ShellStart::startProgram(program, parameters, verb);
}
