// SPDX-License-Identifier: MIT
// What one action against orca-sim leaves behind, for comparing a run over one connection with a
// run over several: the installation folder's files (answers without their time), the log without
// its time stamps, and the requests the simulator received (as a sorted multiset) over how many
// connections.
#pragma once

#include "OrcaSimProcess.h"
#include "TempHome.h"

#include "core/ActionSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

struct ActionOutcome {
    // Every file of the installation folder but the log (hidden ones too), by name.
    QMap<QString, QByteArray> files;
    QStringList log;
    // "METHOD target [Connection header] body" per request, sorted.
    QStringList requests;
    int connections = 0;
    // The simulator's gather rules that held their requests together, and that missed.
    int gathered = 0;
    int gatherMissed = 0;

    static ActionOutcome collect(const TempHome& home, OrcaSimProcess& sim)
    {
        ActionOutcome outcome;
        const QDir folder(home.path());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (name == QStringLiteral("Log.txt"))
                continue;
            QByteArray bytes = home.readFile(name);
            // The time ORCA answered at is the server's time stamp, like the log's.
            static const QRegularExpression answerTime(
                QStringLiteral("<Information_Time type=\"string\">[^<]*</Information_Time>"));
            if (name.startsWith(QStringLiteral("Res_")))
                bytes = QString::fromUtf8(bytes).replace(answerTime, QStringLiteral("<Information_Time/>")).toUtf8();
            outcome.files.insert(name, bytes);
        }
        outcome.log = home.logMessages();
        for (const QJsonValue& value : sim.requests()) {
            const QJsonObject request = value.toObject();
            outcome.requests << request.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                    + request.value(QStringLiteral("path")).toString() + QStringLiteral(" [")
                    + request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Connection")).toString()
                    + QStringLiteral("] ") + request.value(QStringLiteral("body")).toString();
        }
        outcome.requests.sort();
        const QJsonObject stats = sim.stats();
        outcome.connections = stats.value(QStringLiteral("connections")).toInt();
        outcome.gathered = stats.value(QStringLiteral("gathered")).toInt();
        outcome.gatherMissed = stats.value(QStringLiteral("gather_missed")).toInt();
        return outcome;
    }
};

// The settings of an action against `sim` with `connections` connections, read in the current
// installation folder (so the log lands there).
inline ActionSettings simActionSettings(const OrcaSimProcess& sim, int connections)
{
    ActionSettings settings = ActionSettings::readWithoutApiKey();
    settings.url = sim.baseUrl();
    settings.apiUser = QStringLiteral("ormaster");
    settings.apiKey = QStringLiteral("demo-api-key");
    settings.connections = connections;
    return settings;
}

// The run over several connections left exactly what the run over one left.
inline void expectSameOutcome(const ActionOutcome& one, const ActionOutcome& several)
{
    EXPECT_EQ(several.files.keys(), one.files.keys());
    for (auto it = one.files.constBegin(); it != one.files.constEnd(); ++it)
        EXPECT_EQ(several.files.value(it.key()), it.value()) << it.key().toStdString();
    // Joined, so that a difference shows as lines.
    EXPECT_EQ(several.log.join(QLatin1Char('\n')).toStdString(), one.log.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(several.requests.join(QLatin1Char('\n')).toStdString(),
              one.requests.join(QLatin1Char('\n')).toStdString());
}
