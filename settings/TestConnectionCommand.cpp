// SPDX-License-Identifier: MIT
// test-connection of the command line: the settings window's connection test without a screen.
#include "TestConnectionCommand.h"

#include "ConnectionTest.h"
#include "SettingValues.h"
#include "core/TextRules.h"
#include "platform/Console.h"


int runTestConnection(QTextStream& out, QTextStream& err)
{
    const SettingValues values = SettingValues::load();
    ConnectionTest test;
    const ConnectionTest::Outcome outcome = test.ORCALogin(values, trimText(values.APIUSER), trimText(values.APIKEY));
    if (outcome.succeeded()) {
        Console::printMessage(out, outcome.memo);
        return 0;
    }
    Console::printMessage(err, outcome.memo);
    if (!outcome.responded && !outcome.advice.isEmpty())
        Console::printMessage(err, outcome.advice);
    return 1;
}
