// SPDX-License-Identifier: MIT
// tolvane-demo-setup: stores an API key protected in the user.ini of a demo installation.
#include "core/ApiKey.h"
#include "core/Settings.h"
#include "core/TextRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

// Usage: tolvane-demo-setup --home DIR < key
// The key is read from standard input (never from the command line, where other users of
// the machine could see it) and written as the settings window writes it: protected.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String("--home") || !QFileInfo(args.at(2)).isDir()) {
        std::fprintf(stderr, "使い方: tolvane-demo-setup --home DIR < APIキー\n");
        return 2;
    }
    setInstallFolder(QDir(args.at(2)).absolutePath());
    QTextStream in(stdin);
    const QString key = trimText(in.readLine());
    const Result<void> written = WriteApiKey(key);
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }
    return 0;
}
