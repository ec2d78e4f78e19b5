// SPDX-License-Identifier: MIT
// The requests the system sends to ORCA, each filling its template with the caller's values.
#pragma once

#include "OrcaClient.h"

#include <QDate>
#include <QString>

// Every function sends through the client and gives the answer (its response file and text),
// or the reason there is none; none of them throws. Outside texts (patient IDs, months, codes)
// enter the XML bodies escaped. Requests marked "zero-fill retry" go through SendOrcaTemplate:
// on "no such patient" they are sent again with the ID padded to 4, 5, 6 and 7 digits.

// The reception list of a day (acceptlstv2 class 03), both list modes in one answer.
Result<OrcaAnswer> requestReceptionList(OrcaClient& orca, const QDate& day);

// Drug information, request number 01: the months and institutions of every month reported.
// Zero-fill retry.
Result<OrcaAnswer> requestDrugSummary(OrcaClient& orca, const QString& patientId);

// Drug information, request number 02: the dispensing days of `month` ("yyyy-mm").
// Zero-fill retry.
Result<OrcaAnswer> requestDrugDetail(OrcaClient& orca, const QString& patientId, const QString& month);

// Medical information, request number 01: ORCA's latest months when `month` is empty,
// otherwise from `month` ("yyyy-mm"). Zero-fill retry.
Result<OrcaAnswer> requestMedicalInformation(OrcaClient& orca, const QString& patientId,
                                             const QString& month = QString());

// Specific health checkups, request number 01. Zero-fill retry.
Result<OrcaAnswer> requestCheckups(OrcaClient& orca, const QString& patientId);

// The patient (patientgetv2), a GET with the ID as typed; no zero-fill retry. The request
// layer percent-encodes the ID in the URL only.
Result<OrcaAnswer> requestPatient(OrcaClient& orca, const QString& patientId);

// Own-clinic accounting (medicalgetv2). The calendar of `month` ("yyyy-mm"), class 03, with the
// zero-fill retry; the departments of `day` ("yyyy-mm-dd"), class 01, and the treatment of a
// day in one department, class 02, carry the patient ID trimmed, without the retry.
Result<OrcaAnswer> requestMedicalCalendar(OrcaClient& orca, const QString& patientId, const QString& month);
Result<OrcaAnswer> requestMedicalDepartments(OrcaClient& orca, const QString& patientId, const QString& day);
Result<OrcaAnswer> requestMedicalTreatment(OrcaClient& orca, const QString& patientId, const QString& day,
                                           const QString& departmentCode);

// The bodies the requests send, as pure functions. Where the zero-fill retry fills the patient
// ID, the body keeps its placeholder "XXXXX" (OrcaBodies::patientPlaceholder).
namespace OrcaBodies {
inline const QString patientPlaceholder = QStringLiteral("XXXXX");
QString receptionList(const QDate& day);
QString drugSummary();
QString drugDetail(const QString& month);
QString medicalInformation(const QString& month);
QString checkups();
QString medicalCalendar(const QString& month);
// A day of the own-clinic accounting: the ID trimmed, the day, and the department (empty
// for the departments of the day).
QString medicalDay(const QString& patientId, const QString& day, const QString& departmentCode);
// A body with its placeholder filled by the patient ID (escaped), as one attempt of the
// zero-fill retry sends it.
QString forPatient(const QString& body, const QString& patientId);
} // namespace OrcaBodies

// The request paths, as the log and the response files name them.
namespace OrcaPaths {
inline const QString acceptList = QStringLiteral("api01rv2/acceptlstv2?class=03");
inline const QString onlineDrugGet = QStringLiteral("api01rv2/onlinedruggetv2");
inline const QString onlineMedGet = QStringLiteral("api01rv2/onlinemedgetv2");
inline const QString onlineSpecGet = QStringLiteral("api01rv2/onlinespecgetv2");
inline const QString medicalGetCalendar = QStringLiteral("api01rv2/medicalgetv2?class=03");
inline const QString medicalGetDepartments = QStringLiteral("api01rv2/medicalgetv2?class=01");
inline const QString medicalGetTreatment = QStringLiteral("api01rv2/medicalgetv2?class=02");
// patientgetv2 with the ID as typed.
QString patientGet(const QString& patientId);
} // namespace OrcaPaths
