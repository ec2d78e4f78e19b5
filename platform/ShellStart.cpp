// SPDX-License-Identifier: MIT
// Starting a program as the Windows shell does.
#include "ShellStart.h"

#include <QFileInfo>
#include <QProcess>

namespace ShellStart {

QStringList splitWindowsCommandLine(const QString& parameters)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = parameters.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = parameters.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype slashes = 0;
            while (i < n && parameters.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
            if (i < n && parameters.at(i) == QLatin1Char('"')) {
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2 == 1) {
                    current += QLatin1Char('"');
                    ++i;
                }
                // An even count leaves the quote to the loop, where it groups.
            } else {
                current += QString(slashes, QLatin1Char('\\'));
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < n && parameters.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

bool startProgram(const QString& program, const QString& parameters, const QString& verb)
{
    QStringList arguments = splitWindowsCommandLine(parameters);
    QString executable = program;
    if (verb.compare(QLatin1String("runas"), Qt::CaseInsensitive) == 0) {
        // By its fixed place, never found through PATH: whoever sets PATH must not choose the
        // program that is asked to run something as root.
        const QString pkexec = QStringLiteral("/usr/bin/pkexec");
        if (!QFileInfo(pkexec).isExecutable())
            return false;
        arguments.prepend(program);
        executable = pkexec;
    } else if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0) {
        return false; // no other verb has a meaning for a program here
    }
    // No working folder is named: the program starts in ours, as the shell would start it.
    return QProcess::startDetached(executable, arguments);
}

} // namespace ShellStart
