// SPDX-License-Identifier: MIT
// The simulator's demo clinic: patients, receptions, own-clinic visits and what the national service relays.
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Every date of the demo is stored as a distance from "today" and placed on the calendar when the
// data is loaded, so the demo always shows recent receptions and the last 24 months of history.
struct DemoPatient {
    QString id; // chart number as ORCA stores it, zero-padded to five digits
    QString name;
    QString kana;
    QString birthDate;
    QString sex;
    QString householder;
    QString zipCode;
    QString address;
    QString phone;
    QMap<QString, QString> insurance; // ORCA element name -> value
};

struct DemoReception {
    QDate date;
    QString acceptanceId;
    QString time;
    QString patientId;
    QString department;
    QString physician;
    QString medicalInformation;
    QString accountTime; // empty until the visit is billed
    QString appointmentTime;
};

struct DemoMedication {
    QString code;
    QString name;
    QString number;
    QString unitCode;
    QString unitName;
};

// One "剤" of a visit: a treatment class with its count (days for internal medicine) and items.
struct DemoRp {
    QString medicalClass; // three digits, e.g. 210 internal medicine
    QString className;
    QString classNumber;
    QString point;
    QList<DemoMedication> medications;
};

struct DemoVisit {
    QString patientId;
    QDate date;
    QString department;
    QList<DemoRp> rps;
};

struct DemoInstitution {
    QString code; // ten digits: prefecture, point table (4 = pharmacy), institution number
    QString name;
};

using DemoFields = QMap<QString, QString>; // ORCA element name -> value

struct DemoDispensing {
    QString patientId;
    QDate date;
    QDate prescribed;
    QString inOut;
    DemoInstitution dispenser;  // MeTrDiHCd / MeTrDiHNm
    DemoInstitution prescriber; // PrlsHCd / PrlsHNm, empty for in-house dispensing
    QList<DemoFields> drugs;
};

struct DemoTreatment {
    QString patientId;
    QDate date;
    QString inOut;
    DemoInstitution institution;
    QList<DemoFields> items;
};

struct DemoCheckup {
    QString patientId;
    QDate date;
    QList<DemoFields> items;
};

struct DemoNamedCode {
    QString code;
    QString name;
};

class DemoData final {
public:
    // Reads the JSON files of the demo folder; on failure returns false and sets the error text.
    bool load(const QString& folder, const QDate& today, QString* error);

    const QDate& today() const { return m_today; }
    const QString& ownCode() const { return m_ownCode; }
    const QString& ownInstitutionCode() const { return m_ownInstitutionCode; }

    const DemoPatient* patient(const QString& id) const;
    const QList<DemoPatient>& patients() const { return m_patients; }
    QString departmentName(const QString& code) const;
    QString physicianName(const QString& code) const;
    const QList<DemoNamedCode>& departments() const { return m_departments; }
    const QList<DemoNamedCode>& physicians() const { return m_physicians; }

    QList<DemoReception> receptionsOn(const QDate& date) const;
    // Own-clinic visits of a patient, oldest first.
    QList<DemoVisit> visitsOf(const QString& patientId) const;
    // Online-service data of a patient, oldest first.
    QList<DemoDispensing> dispensingsOf(const QString& patientId) const;
    QList<DemoTreatment> treatmentsOf(const QString& patientId) const;
    QList<DemoCheckup> checkupsOf(const QString& patientId) const;

    // Patients of the clinic that the national online service does not know: its three APIs
    // answer E10 ("no such patient") for them.
    bool unknownToOnlineService(const QString& patientId) const { return m_unknownToOnlineService.contains(patientId); }
    // Patients whose drug-information summary ends in a server failure (HTTP 500, no body).
    bool drugSummaryFails(const QString& patientId) const { return m_failingDrugSummaries.contains(patientId); }

    // The checkup export's demo (export.json): patients that left ORCA but are still on old
    // reception lists (patientgetv2 answers 10, the online APIs E10), patients whose checkup
    // request fails (HTTP 500), and reception days whose list fails (HTTP 500).
    bool unknownToOrca(const QString& patientId) const { return m_unknownToOrca.contains(patientId); }
    // Every zero-padded form of the ID fails too, so the client's zero-fill retry meets no answer.
    bool checkupsFail(const QString& patientId) const;
    bool receptionDayFails(const QDate& date) const { return m_failingReceptionDays.contains(date); }

private:
    QDate m_today;
    QString m_ownCode;
    QString m_ownInstitutionCode;
    QList<DemoPatient> m_patients;
    QList<DemoNamedCode> m_departments;
    QList<DemoNamedCode> m_physicians;
    QList<DemoReception> m_receptions;
    QList<DemoVisit> m_visits;
    QList<DemoDispensing> m_dispensings;
    QList<DemoTreatment> m_treatments;
    QList<DemoCheckup> m_checkups;
    QStringList m_unknownToOnlineService;
    QStringList m_failingDrugSummaries;

    // Reads export.json when the folder has one (the demo of the checkup export).
    bool loadExportData(const QString& folder, const QDate& today, QString* error);
    QStringList m_unknownToOrca;
    QStringList m_failingCheckups;
    QList<QDate> m_failingReceptionDays;
};
