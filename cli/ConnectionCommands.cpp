// SPDX-License-Identifier: MIT
// The command line's connection command: test-connection.
#include "ConnectionCommands.h"

#include "core/TextRules.h"
#include "platform/Console.h"
#include "settings/ConnectionTest.h"
#include "settings/SettingValues.h"

// Loads the saved settings, runs the login test with the trimmed user and key, and turns the
// outcome into messages and an exit status.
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
    // Advice follows only when no response came; a refused login prints its result text alone.
    if (!outcome.responded && !outcome.advice.isEmpty())
        Console::printMessage(err, outcome.advice);
    return 1;
}
