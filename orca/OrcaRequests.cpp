// SPDX-License-Identifier: MIT
// The typed requests: templates filled, sent through the request layer.
#include "OrcaRequests.h"

#include "core/TextRules.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace {

const QString kRequestNumber = QStringLiteral("RR");
// medicalDay puts a full "yyyy-mm-dd" day in this same placeholder.
const QString kMonth = QStringLiteral("YYYY-MM");

// The template with the first occurrence of each key replaced by its value. The occurrences
// are found in the template itself, so a value never fills a placeholder after it.
QString fill(const QString& templ, const QList<QPair<QString, QString>>& values)
{
    struct Slot {
        qsizetype at;
        qsizetype length;
        QString value;
    };
    QList<Slot> slots;
    for (const auto& [key, value] : values) {
        // A key the template lacks is skipped without an error, and a second occurrence of a key
        // stays in the text as it is.
        const qsizetype at = templ.indexOf(key);
        if (at >= 0)
            slots.append({at, key.size(), value});
    }
    // Callers list the keys in any order, but the loop below copies the template from left to
    // right and needs ascending positions. The keys must not overlap in the template either.
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.at < b.at; });
    QString body;
    qsizetype from = 0;
    for (const Slot& slot : slots) {
        // Copies the text between the previous slot and this one. For "<n>RR</n><m>YYYY-MM</m>"
        // with "02" and "2024-05", the slots are at 3 and 12: the loop adds "<n>", "02", "</n><m>"
        // and "2024-05", and the tail from 19 adds "</m>".
        body += QStringView(templ).mid(from, slot.at - from);
        body += slot.value;
        from = slot.at + slot.length;
    }
    // With no slot found, `from` is still 0 and the template comes back unchanged.
    body += QStringView(templ).mid(from);
    return body;
}

// The online APIs (drug, medical and checkup information): request number and month.
QString online(const QString& templ, const QString& number, const QString& month)
{
    // The number goes in unescaped because the callers pass only fixed digits; the month comes
    // from outside. The patient placeholder is left for SendOrcaTemplate to fill.
    return fill(templ, {{kRequestNumber, number}, {kMonth, xmlEscape(month)}});
}

} // namespace

QString OrcaBodies::receptionList(const QDate& day)
{
    // The upper-case key is the template's placeholder, the mixed-case text is Qt's date format.
    // An invalid date formats as an empty string, so the placeholder would simply vanish.
    return fill(OrcaTemplates::acceptlstreq,
                {{QStringLiteral("YYYY-MM-DD"), day.toString(QStringLiteral("yyyy-MM-dd"))}});
}

QString OrcaBodies::drugSummary()
{
    // The empty month still replaces its placeholder, so "YYYY-MM" itself is not sent.
    return online(OrcaTemplates::onlinedruggetreq, QStringLiteral("01"), QString());
}

QString OrcaBodies::drugDetail(const QString& month)
{
    return online(OrcaTemplates::onlinedruggetreq, QStringLiteral("02"), month);
}

QString OrcaBodies::medicalInformation(const QString& month)
{
    return online(OrcaTemplates::onlinemedgetreq, QStringLiteral("01"), month);
}

QString OrcaBodies::checkups()
{
    return online(OrcaTemplates::onlinespecgetreq, QStringLiteral("01"), QString());
}

QString OrcaBodies::medicalCalendar(const QString& month)
{
    return fill(OrcaTemplates::medicalgetreq, {{kMonth, xmlEscape(month)}});
}

QString OrcaBodies::medicalDay(const QString& patientId, const QString& day, const QString& departmentCode)
{
    // The whole empty element serves as the key, so it must match the template character for
    // character; otherwise the department is left out without an error.
    static const QString emptyDepartment = QStringLiteral("<Department_Code type=\"string\"></Department_Code>");
    // An empty department code puts back the same empty element, which is how the request for the
    // departments of a day is built.
    return fill(OrcaTemplates::medicalgetreq,
                {{patientPlaceholder, xmlEscape(trimText(patientId))},
                 {kMonth, xmlEscape(day)},
                 {emptyDepartment,
                  QStringLiteral("<Department_Code type=\"string\">") + xmlEscape(departmentCode)
                      + QStringLiteral("</Department_Code>")}});
}

QString OrcaBodies::forPatient(const QString& body, const QString& patientId)
{
    // The ID is escaped but not trimmed here, unlike in medicalDay.
    return fill(body, {{patientPlaceholder, xmlEscape(patientId)}});
}

QString OrcaPaths::patientGet(const QString& patientId)
{
    // The ID stays raw because the request layer encodes it; encoding it here as well would turn
    // each "%" into "%25".
    return QStringLiteral("api01rv2/patientgetv2?id=") + patientId;
}

Result<OrcaAnswer> requestReceptionList(OrcaClient& orca, const QDate& day)
{
    return orca.SendOrcaRequest(OrcaPaths::acceptList, OrcaBodies::receptionList(day));
}

Result<OrcaAnswer> requestDrugSummary(OrcaClient& orca, const QString& patientId)
{
    // The body already holds the request number and month. The placeholder is passed along so that
    // each attempt can fill the same body with a differently padded ID.
    return orca.SendOrcaTemplate(OrcaPaths::onlineDrugGet, OrcaBodies::drugSummary(), OrcaBodies::patientPlaceholder,
                                 patientId);
}

Result<OrcaAnswer> requestDrugDetail(OrcaClient& orca, const QString& patientId, const QString& month)
{
    return orca.SendOrcaTemplate(OrcaPaths::onlineDrugGet, OrcaBodies::drugDetail(month),
                                 OrcaBodies::patientPlaceholder, patientId);
}

Result<OrcaAnswer> requestMedicalInformation(OrcaClient& orca, const QString& patientId, const QString& month)
{
    return orca.SendOrcaTemplate(OrcaPaths::onlineMedGet, OrcaBodies::medicalInformation(month),
                                 OrcaBodies::patientPlaceholder, patientId);
}

Result<OrcaAnswer> requestCheckups(OrcaClient& orca, const QString& patientId)
{
    return orca.SendOrcaTemplate(OrcaPaths::onlineSpecGet, OrcaBodies::checkups(), OrcaBodies::patientPlaceholder,
                                 patientId);
}

Result<OrcaAnswer> requestPatient(OrcaClient& orca, const QString& patientId)
{
    // The ID travels in the path, so the body is empty.
    return orca.SendOrcaRequest(OrcaPaths::patientGet(patientId), QString());
}

Result<OrcaAnswer> requestMedicalCalendar(OrcaClient& orca, const QString& patientId, const QString& month)
{
    return orca.SendOrcaTemplate(OrcaPaths::medicalGetCalendar, OrcaBodies::medicalCalendar(month),
                                 OrcaBodies::patientPlaceholder, patientId);
}

Result<OrcaAnswer> requestMedicalDepartments(OrcaClient& orca, const QString& patientId, const QString& day)
{
    // medicalDay has already filled in the ID, so no placeholder is left for a retry to fill and
    // the body goes out through SendOrcaRequest.
    return orca.SendOrcaRequest(OrcaPaths::medicalGetDepartments, OrcaBodies::medicalDay(patientId, day, QString()));
}

Result<OrcaAnswer> requestMedicalTreatment(OrcaClient& orca, const QString& patientId, const QString& day,
                                           const QString& departmentCode)
{
    // An empty `departmentCode` would give the same body as requestMedicalDepartments; only the
    // class in the path would tell the two requests apart.
    return orca.SendOrcaRequest(OrcaPaths::medicalGetTreatment, OrcaBodies::medicalDay(patientId, day, departmentCode));
}
