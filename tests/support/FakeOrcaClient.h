// SPDX-License-Identifier: MIT
// An OrcaClient whose answers a test scripts: each answer lands in the response file the
// request layer would write and comes back with its text, as in production. The typed
// requests (orca/OrcaRequests.h) reach it through SendOrcaRequest and SendOrcaTemplate.
#pragma once

#include "orca/OrcaClient.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class FakeOrcaClient final : public OrcaClient {
public:
    FakeOrcaClient() { setUrl(QStringLiteral("https://orca.invalid/api/")); }

    // The reception answer; an unset answer is a failed request.
    std::optional<QString> receptionAnswer;
    // Answers of the patient requests by "path ID" (path without "api01rv2/"); a missing
    // key is a failed request.
    QHash<QString, QString> answers;

    // Runs before every request is answered (a test changes user.ini in the middle of an action).
    std::function<void()> beforeAnswer;

    // Every request as "path ID" (the reception list as its path alone), and the bodies, in
    // the order they were sent (requests sent side by side come in any order). Read them once
    // the action is done.
    QStringList calls;
    QStringList bodies;

    Result<OrcaAnswer> SendOrcaRequest(const QString& path, const QString& body) override;
    Result<OrcaAnswer> SendOrcaTemplate(const QString& path, const QString& templ, const QString& placeholder,
                                        const QString& rawPatientId) override;

    int callsTo(const QString& api) const;

private:
    // Requests started ahead come from worker threads.
    std::mutex m_record;
};

// Answers in the layout ORCA sends: XML declaration, xmlio2 root, one element per line,
// LF line ends, no final newline, empty values left out.
namespace OrcaAnswers {

struct Reception {
    QString id;   // empty: no Patient_ID element
    QString name; // empty: no WholeName element
    QString accountTime;
    QString secondName; // a further WholeName later in the record (empty: none)
};

QString receptions(const QList<Reception>& records, const QString& apiResult = QStringLiteral("00"));
// The answer for a day without receptions: one child that only repeats the filters.
QString noReceptions();
// onlinedruggetv2, Request_Number 01: the months that hold drug information.
QString drugMonths(const QStringList& months);
// onlinemedgetv2, Request_Number 01: the reporting institutions' codes.
QString medInstitutions(const QStringList& codes);
// onlinespecgetv2: the checkup dates.
QString checkups(const QStringList& dates);

} // namespace OrcaAnswers
