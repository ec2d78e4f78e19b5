// SPDX-License-Identifier: MIT
// A command function run in-process with its two streams captured.
#pragma once

#include <QString>
#include <QTextStream>

struct CommandRun {
    int status;
    QString out;
    QString err;
};

// Calls command(out, err) with streams into strings and returns the exit status and both texts.
template <typename F>
CommandRun capture(F command)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int status = command(o, e);
    o.flush();
    e.flush();
    return {status, out, err};
}
