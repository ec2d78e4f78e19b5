// SPDX-License-Identifier: MIT
// The critical path of a piece of work: the longest chain of requests that depend on each other,
// read from orca-sim's request history (GET /__sim/requests). Times the delay of every answer
// it is the floor that no number of connections can beat.
//
// The chains are those the program's order of work makes (a request waits for an answer it
// needs), counted from the requests each work sent:
//   opening        the drug summary (its attempts and zero-fill candidates one after another),
//                  then the detail months, the checkup and the medical information together;
//                  beside it the own-clinic look-back (one month's calendar, medicalgetv2 class
//                  03, after another), then the found month's days (class 01) together, then
//                  their departments' drugs (class 02, which names a department of the day's
//                  answer) together. The longer of the two.
//   all mode       the months' calendars together, then their days, then the days' drugs:
//                  three steps.
//   reception      the list, then per patient its marks' requests one after another (drug,
//                  medical information, checkups); patients side by side.
//   export         per patient its requests one after another (patientgetv2, then
//                  onlinespecgetv2, with their zero-fill candidates); patients side by side.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace RequestChains {

struct Request {
    QString api;     // "acceptlstv2", "patientgetv2", "onlinedruggetv2", "medicalgetv2", ...
    QString number;  // Request_Number of the online APIs, the class of medicalgetv2
    QString patient; // without leading zeros, empty for a reception list
};

inline QString withoutZeros(QString id)
{
    while (id.size() > 1 && id.startsWith(QLatin1Char('0')))
        id.remove(0, 1);
    return id;
}

inline QList<Request> read(const QJsonArray& history)
{
    static const QRegularExpression api(QStringLiteral("/api01rv2/([a-z0-9]+)"));
    static const QRegularExpression query(QStringLiteral("[?&](id|class)=([^&]*)"));
    static const QRegularExpression element(QStringLiteral("<(Request_Number|Patient_ID)[^>]*>([^<]*)<"));
    QList<Request> requests;
    for (const QJsonValue& value : history) {
        const QJsonObject o = value.toObject();
        const QString path = o.value(QStringLiteral("path")).toString();
        const QString body = o.value(QStringLiteral("body")).toString();
        Request r;
        r.api = api.match(path).captured(1);
        for (auto it = query.globalMatch(path); it.hasNext();) {
            const auto m = it.next();
            (m.captured(1) == QLatin1String("id") ? r.patient : r.number) = m.captured(2);
        }
        for (auto it = element.globalMatch(body); it.hasNext();) {
            const auto m = it.next();
            (m.captured(1) == QLatin1String("Patient_ID") ? r.patient : r.number) = m.captured(2);
        }
        r.patient = r.patient.isEmpty() ? QString() : withoutZeros(r.patient);
        requests.append(r);
    }
    return requests;
}

inline int count(const QList<Request>& requests, const QString& api, const QString& number = QString())
{
    return int(std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
        return r.api == api && (number.isEmpty() || r.number == number);
    }));
}

// The own-clinic steps after the calendars: the days (class 01), then their drugs (class 02).
inline int ownClinicDaySteps(const QList<Request>& requests)
{
    return (count(requests, QStringLiteral("medicalgetv2"), QStringLiteral("01")) > 0 ? 1 : 0)
        + (count(requests, QStringLiteral("medicalgetv2"), QStringLiteral("02")) > 0 ? 1 : 0);
}

inline int opening(const QList<Request>& requests)
{
    const int summaries = count(requests, QStringLiteral("onlinedruggetv2"), QStringLiteral("01"));
    const int afterSummary = count(requests, QStringLiteral("onlinedruggetv2"), QStringLiteral("02"))
        + count(requests, QStringLiteral("onlinemedgetv2")) + count(requests, QStringLiteral("onlinespecgetv2"));
    const int calendars = count(requests, QStringLiteral("medicalgetv2"), QStringLiteral("03"));
    return std::max(summaries + (afterSummary > 0 ? 1 : 0), calendars + ownClinicDaySteps(requests));
}

inline int allMode(const QList<Request>& requests)
{
    const int calendars = count(requests, QStringLiteral("medicalgetv2"), QStringLiteral("03"));
    return (calendars > 0 ? 1 : 0) + ownClinicDaySteps(requests);
}

// Reception lists one after another, then each patient's requests as one chain.
inline int listsThenPatients(const QList<Request>& requests)
{
    QMap<QString, int> perPatient;
    int lists = 0;
    for (const Request& r : requests) {
        if (r.api == QLatin1String("acceptlstv2"))
            ++lists;
        else
            ++perPatient[r.patient];
    }
    int longest = 0;
    for (int n : perPatient)
        longest = std::max(longest, n);
    return lists + longest;
}

} // namespace RequestChains
