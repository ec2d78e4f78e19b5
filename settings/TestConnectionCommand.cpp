// SPDX-License-Identifier: MIT
// test-connection of the command line: the settings window's connection test without a screen.
#include "TestConnectionCommand.h"

#include "ConnectionTest.h"
#include "SettingValues.h"
#include "core/TextRules.h"

namespace {

void printLines(QTextStream& stream, const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stream << lines << '\n';
    stream.flush();
}

} // namespace

int runTestConnection(QTextStream& out, QTextStream& err)
{
    const SettingValues values = SettingValues::load();
    ConnectionTest test;
    const ConnectionTest::Outcome outcome = test.ORCALogin(values, trimText(values.Edit5), trimText(values.Edit6));
    if (outcome.succeeded()) {
        printLines(out, outcome.memo);
        return 0;
    }
    printLines(err, outcome.memo);
    if (!outcome.responded && !outcome.advice.isEmpty())
        printLines(err, outcome.advice);
    return 1;
}
