// SPDX-License-Identifier: MIT
// The terminal of the command line.
#include "Console.h"

#include <QTextStream>
#include <QtGlobal>

#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace Console {
namespace {

// Echo off on the terminal for one scope (the masked prompt).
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
    Q_DISABLE_COPY_MOVE(EchoOff)

private:
    termios m_saved{};
    bool m_active = false;
};

} // namespace

QString asLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void printMessage(QTextStream& stream, const QString& text)
{
    stream << asLines(text) << '\n';
    stream.flush();
}

std::optional<QString> askLine(QTextStream& prompts, const QString& prompt, bool hidden)
{
    if (::isatty(STDIN_FILENO) == 0)
        return std::nullopt;
    prompts << prompt;
    prompts.flush();
    std::string line;
    bool read = false;
    {
        std::optional<EchoOff> echo;
        if (hidden)
            echo.emplace();
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (hidden) {
        // The Enter that was not echoed.
        prompts << '\n';
        prompts.flush();
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace Console
