// SPDX-License-Identifier: MIT
// The ORCA API programs the simulator answers, computed from the demo clinic.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class DemoData;
struct DemoPatient;
class OrcaRequest;
class OrcaXmlNode;

struct OrcaAnswer {
    int status = 200; // 404 for a path ORCA does not know (sent without a body)
    QByteArray body;
};

class OrcaApi final {
public:
    explicit OrcaApi(const DemoData& data)
        : m_data(data)
    { }

    // apiPath is the path below the "/api/" prefix, e.g. "api01rv2/acceptlstv2"; query holds the
    // decoded query parameters ("class", "id").
    OrcaAnswer handle(const QString& method, const QString& apiPath, const QMap<QString, QString>& query,
                      const QByteArray& body) const;

private:
    QByteArray acceptList(const QString& requestClass, const OrcaRequest& request) const;
    QByteArray patientGet(const QString& id) const;
    QByteArray medicalGet(const QString& requestClass, const OrcaRequest& request) const;
    QByteArray onlineDrugGet(const OrcaRequest& request) const;
    QByteArray onlineMedGet(const OrcaRequest& request) const;
    QByteArray onlineSpecGet(const OrcaRequest& request) const;

    // The checks of every online API before it looks at its data: a readable body, a known
    // request number (for the APIs that take one), a patient ID and a patient with exactly
    // that ID. Returns the patient, or nullptr with the error answer in `error`.
    const DemoPatient* onlinePatient(const QString& recordName, const OrcaRequest& request, bool hasRequestNumber,
                                     QByteArray& error) const;

    OrcaXmlNode answer(const QString& recordName, const QString& result, const QString& message,
                       const QString& reskey) const;

    const DemoData& m_data;
};
