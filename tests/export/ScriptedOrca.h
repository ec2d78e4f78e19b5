// SPDX-License-Identifier: MIT
// An OrcaClient that answers the export's three requests from tables a test fills.
#pragma once

#include "FakeOrcaClient.h"

#include "orca/OrcaClient.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

class ScriptedOrca final : public OrcaClient {
public:
    // Birth dates by patient ID (a patientgetv2 answer with that BirthDate; an ID without an
    // entry is answered with code 10 and no BirthDate). IDs in failingBirth get no answer.
    QHash<QString, QString> birthDates;
    QStringList failingBirth;
    // Checkup dates by patient ID, in the order the answer lists them; IDs in failingCheckups
    // get no answer.
    QHash<QString, QStringList> checkupDates;
    QStringList failingCheckups;
    // Patient IDs on the reception list of a day ("yyyy-mm-dd"); failingDays get no answer.
    QHash<QString, QStringList> receptions;
    QStringList failingDays;

    // "patientgetv2 ID", "onlinespecgetv2 ID" or "acceptlstv2 yyyy-mm-dd", in order.
    QStringList calls;
    // Runs before every request (a test may cancel or look around there).
    std::function<void()> beforeRequest;

    Result<OrcaAnswer> SendOrcaRequest(const QString& path, const QString& body) override
    {
        if (beforeRequest)
            beforeRequest();
        if (path.startsWith(QLatin1String("api01rv2/patientgetv2?id="))) {
            const QString id = path.mid(25);
            calls << QStringLiteral("patientgetv2 ") + id;
            if (failingBirth.contains(id))
                return Error{ErrorKind::Transport, 12029, QStringLiteral("no answer")};
            return OrcaAnswer{QString(), patientAnswer(id).toUtf8()};
        }
        const QString day = QRegularExpression(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")).match(body).captured();
        calls << QStringLiteral("acceptlstv2 ") + day;
        if (failingDays.contains(day))
            return Error{ErrorKind::Transport, 12029, QStringLiteral("no answer")};
        QList<OrcaAnswers::Reception> records;
        for (const QString& id : receptions.value(day))
            records.append({id, QStringLiteral("受付　患者"), QString(), QString()});
        return OrcaAnswer{
            QString(), (records.isEmpty() ? OrcaAnswers::noReceptions() : OrcaAnswers::receptions(records)).toUtf8()};
    }

    Result<OrcaAnswer> SendOrcaTemplate(const QString&, const QString&, const QString&, const QString& id) override
    {
        if (beforeRequest)
            beforeRequest();
        calls << QStringLiteral("onlinespecgetv2 ") + id;
        if (failingCheckups.contains(id))
            return Error{ErrorKind::Transport, 12029, QStringLiteral("no answer")};
        return OrcaAnswer{QString(), OrcaAnswers::checkups(checkupDates.value(id)).toUtf8()};
    }

    int callsTo(const QString& api) const
    {
        int n = 0;
        for (const QString& call : calls)
            n += call.startsWith(api + QLatin1Char(' ')) ? 1 : 0;
        return n;
    }

private:
    QString patientAnswer(const QString& id) const
    {
        QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n"
                                     "<patientinfores type=\"record\">\n");
        if (!birthDates.contains(id))
            return out + QStringLiteral("<Api_Result type=\"string\">10</Api_Result>\n</patientinfores>\n</xmlio2>");
        out += QStringLiteral("<Api_Result type=\"string\">00</Api_Result>\n<Patient_Information type=\"record\">\n"
                              "<Patient_ID type=\"string\">%1</Patient_ID>\n")
                   .arg(id);
        if (!birthDates.value(id).isEmpty()) {
            out += QStringLiteral("<BirthDate type=\"string\">%1</BirthDate>\n").arg(birthDates.value(id));
            // A later BirthDate (another person of the record) must not replace the patient's.
            out += QStringLiteral("<BirthDate type=\"string\">1900-01-01</BirthDate>\n");
        }
        return out + QStringLiteral("</Patient_Information>\n</patientinfores>\n</xmlio2>");
    }
};
