// SPDX-License-Identifier: MIT
// The child of the kill test: replaces one kind of file over and over until it is killed.
//   kill-writer KIND FOLDER VARIANT
// Prints "ready" once the first content is in place and the loop begins, and again after each
// replacement.
#include "KillWriters.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: kill-writer KIND FOLDER VARIANT\n");
        return 2;
    }
    const QString error = KillWriters::writeForever(args.at(1), args.at(2), args.at(3).toInt(), [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}
