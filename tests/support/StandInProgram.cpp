// SPDX-License-Identifier: MIT
#include "StandInProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace StandInProgram {

QByteArray bytes()
{
    QFile file(QStringLiteral(STAND_IN_PROGRAM_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool install(const QString& path)
{
    const QByteArray program = bytes();
    QFile file(path);
    if (program.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(program) != program.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString notePath(const QString& path)
{
    return path + QStringLiteral(".started");
}

std::optional<Note> awaitNote(const QString& path, int waitMs)
{
    // The note appears by a rename: once it is there, it is whole.
    const QString note = notePath(path);
    const QDeadlineTimer deadline(waitMs);
    while (!QFile::exists(note)) {
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(5);
    }
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2 || !lines.last().isEmpty())
        return std::nullopt;
    lines.removeLast();
    Note result;
    result.mark = lines.takeFirst();
    result.arguments = lines;
    return result;
}

} // namespace StandInProgram
