// SPDX-License-Identifier: MIT
// The simulator's demo clinic: patients, receptions, own-clinic visits and what the national service relays.
#include "DemoData.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Loads a demo clinic from JSON files and answers lookups on it. load() reads its six required
// files before it replaces any list, turns day offsets into dates counted back from the given day,
// and sorts visits, dispensings, treatments and checkups by date. It then has loadExportData add
// the optional export.json to the same patient, reception and checkup lists. Afterwards the
// lookups scan those lists: patient() returns a pointer into the store, while the list queries
// return copies.
bool readJson(const QString& folder, const QString& fileName, QJsonObject* out, QString* error)
{
    QFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // True for a parse error, and also for valid JSON whose top level is an array.
    if (!doc.isObject()) {
        *error =
            QStringLiteral("%1: %2 at offset %3").arg(file.fileName(), parseError.errorString()).arg(parseError.offset);
        return false;
    }
    *out = doc.object();
    return true;
}

// A missing key and a value that is not a JSON string both give an empty string, so numbers have
// to be quoted in the data files: "12", not 12.
QString str(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// Each key is kept, but a value that is not a string becomes empty text.
DemoFields fields(const QJsonObject& o)
{
    DemoFields result;
    for (auto it = o.begin(); it != o.end(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

// Anything but an array gives an empty list. An array item that is not an object still adds an
// entry, an empty map.
QList<DemoFields> fieldList(const QJsonValue& v)
{
    QList<DemoFields> result;
    for (const QJsonValue& item : v.toArray())
        result.append(fields(item.toObject()));
    return result;
}

// A schedule is either an explicit list "daysAgo": [..], a regular plan "firstDaysAgo",
// "intervalDays", "count" (a patient who comes back every four weeks, say), or days of
// calendar months "monthDays": [{"monthsAgo": m, "day": d}, ..] (the day capped at the
// month's last), for data that must fall into given months whatever the day of today.
QList<QDate> scheduledDates(const QJsonObject& o, const QDate& today)
{
    QList<QDate> dates;
    // The first form present wins: monthDays, then daysAgo, then the regular plan. An object with
    // none of these keys gets a single date, today, from the defaults of the last branch.
    if (o.contains(QLatin1String("monthDays"))) {
        for (const QJsonValue& v : o.value(QLatin1String("monthDays")).toArray()) {
            const QJsonObject m = v.toObject();
            // Counting back from the first of the month avoids any shift by a short month. With
            // today 31 March and monthsAgo 1 this is 1 February, and a day of 31 is then capped at
            // 28, or 29 in a leap year.
            const QDate month =
                QDate(today.year(), today.month(), 1).addMonths(-m.value(QLatin1String("monthsAgo")).toInt());
            const int day = std::clamp(m.value(QLatin1String("day")).toInt(1), 1, month.daysInMonth());
            dates.append(QDate(month.year(), month.month(), day));
        }
    } else if (o.contains(QLatin1String("daysAgo"))) {
        for (const QJsonValue& v : o.value(QLatin1String("daysAgo")).toArray())
            dates.append(today.addDays(-v.toInt()));
    } else {
        const int first = o.value(QLatin1String("firstDaysAgo")).toInt();
        // At least 1, so that a zero or negative interval cannot put several entries on one day or
        // turn the plan towards the future.
        const int interval = std::max(1, o.value(QLatin1String("intervalDays")).toInt(28));
        const int count = o.value(QLatin1String("count")).toInt(1);
        // firstDaysAgo 7, intervalDays 28 and count 3 give 7, 35 and 63 days ago, newest first.
        // That is why the callers sort after collecting. A count of 0 gives no dates.
        for (int i = 0; i < count; ++i)
            dates.append(today.addDays(-(first + i * interval)));
    }
    return dates;
}

QList<DemoNamedCode> namedCodes(const QJsonValue& v)
{
    QList<DemoNamedCode> result;
    for (const QJsonValue& item : v.toArray()) {
        const QJsonObject o = item.toObject();
        result.append({str(o, "code"), str(o, "name")});
    }
    return result;
}

// The sort is stable, so records of the same date keep the order in which they were added. T needs
// a date member.
template <typename T>
void sortByDate(QList<T>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.date < b.date; });
}

} // namespace

// Returns false with error set when a required file cannot be read, when export.json exists but is
// unreadable, or when there is no patient at all. Only the first case leaves the lists of an
// earlier load in place; the other two are found after the lists have been replaced.
bool DemoData::load(const QString& folder, const QDate& today, QString* error)
{
    m_today = today;
    // The chain stops at the first file that fails, so error names that file.
    QJsonObject patientsJson, clinicJson, institutionsJson, drugJson, medJson, checkupJson;
    if (!readJson(folder, QStringLiteral("patients.json"), &patientsJson, error)
        || !readJson(folder, QStringLiteral("clinic.json"), &clinicJson, error)
        || !readJson(folder, QStringLiteral("institutions.json"), &institutionsJson, error)
        || !readJson(folder, QStringLiteral("druginfo.json"), &drugJson, error)
        || !readJson(folder, QStringLiteral("medinfo.json"), &medJson, error)
        || !readJson(folder, QStringLiteral("checkups.json"), &checkupJson, error))
        return false;

    m_patients.clear();
    for (const QJsonValue& v : patientsJson.value(QLatin1String("patients")).toArray()) {
        const QJsonObject o = v.toObject();
        DemoPatient p;
        p.id = str(o, "id");
        p.name = str(o, "name");
        p.kana = str(o, "kana");
        p.birthDate = str(o, "birth");
        p.sex = str(o, "sex");
        p.householder = str(o, "householder");
        p.zipCode = str(o, "zip");
        p.address = str(o, "address");
        p.phone = str(o, "phone");
        p.insurance = fields(o.value(QLatin1String("insurance")).toObject());
        m_patients.append(p);
    }

    m_ownCode = str(clinicJson, "ownCode");
    m_ownInstitutionCode = str(clinicJson, "institutionCode");
    m_departments = namedCodes(clinicJson.value(QLatin1String("departments")));
    m_physicians = namedCodes(clinicJson.value(QLatin1String("physicians")));

    m_receptions.clear();
    // Counts the receptions of each day separately, in file order. Two entries with daysAgo 0
    // become 00001 and 00002, and one with daysAgo 1 starts again at 00001.
    QMap<QDate, int> receptionNumbers;
    for (const QJsonValue& v : clinicJson.value(QLatin1String("receptions")).toArray()) {
        const QJsonObject o = v.toObject();
        DemoReception r;
        r.date = today.addDays(-o.value(QLatin1String("daysAgo")).toInt());
        r.acceptanceId = QStringLiteral("%1").arg(++receptionNumbers[r.date], 5, 10, QLatin1Char('0'));
        r.time = str(o, "time");
        r.patientId = str(o, "patient");
        r.department = str(o, "department");
        r.physician = str(o, "physician");
        r.medicalInformation = str(o, "medical");
        r.accountTime = str(o, "accountTime");
        r.appointmentTime = str(o, "appointmentTime");
        m_receptions.append(r);
    }

    m_visits.clear();
    for (const QJsonValue& v : clinicJson.value(QLatin1String("visits")).toArray()) {
        const QJsonObject o = v.toObject();
        // Built once for each visit entry and then given to every date of its schedule, so a plan
        // with count 3 makes three visits with the same content.
        QList<DemoRp> rps;
        for (const QJsonValue& rpValue : o.value(QLatin1String("rps")).toArray()) {
            const QJsonObject rpJson = rpValue.toObject();
            DemoRp rp{str(rpJson, "class"), str(rpJson, "className"), str(rpJson, "number"), str(rpJson, "point"), {}};
            for (const QJsonValue& m : rpJson.value(QLatin1String("medications")).toArray()) {
                const QJsonObject mj = m.toObject();
                rp.medications.append(
                    {str(mj, "code"), str(mj, "name"), str(mj, "number"), str(mj, "unitCode"), str(mj, "unitName")});
            }
            rps.append(rp);
        }
        for (const QDate& date : scheduledDates(o, today))
            m_visits.append({str(o, "patient"), date, str(o, "department"), rps});
    }
    sortByDate(m_visits);

    // Lets the files below refer to an institution by its key. The records take copies of code and
    // name, so this map is needed only during the load.
    QMap<QString, DemoInstitution> institutions;
    const QJsonObject instMap = institutionsJson.value(QLatin1String("institutions")).toObject();
    for (auto it = instMap.begin(); it != instMap.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        institutions.insert(it.key(), {str(o, "code"), str(o, "name")});
    }

    m_dispensings.clear();
    for (const QJsonValue& v : drugJson.value(QLatin1String("dispensings")).toArray()) {
        const QJsonObject o = v.toObject();
        // The prescription date lies this many days before the dispensing date: with 2, drugs
        // dispensed on the 10th were prescribed on the 8th. Without the key both dates are the
        // same.
        const int prescribedBefore = o.value(QLatin1String("prescribedDaysBefore")).toInt();
        for (const QDate& date : scheduledDates(o, today)) {
            // A dispenser or prescriber key that is not in the map gives a default-constructed
            // institution, not an error.
            m_dispensings.append({str(o, "patient"), date, date.addDays(-prescribedBefore), str(o, "inOut"),
                                  institutions.value(str(o, "dispenser")), institutions.value(str(o, "prescriber")),
                                  fieldList(o.value(QLatin1String("drugs")))});
        }
    }
    sortByDate(m_dispensings);
    m_unknownToOnlineService.clear();
    for (const QJsonValue& v : drugJson.value(QLatin1String("unknownPatients")).toArray())
        m_unknownToOnlineService.append(v.toString());
    m_failingDrugSummaries.clear();
    for (const QJsonValue& v : drugJson.value(QLatin1String("failingSummaries")).toArray())
        m_failingDrugSummaries.append(v.toString());

    m_treatments.clear();
    for (const QJsonValue& v : medJson.value(QLatin1String("treatments")).toArray()) {
        const QJsonObject o = v.toObject();
        for (const QDate& date : scheduledDates(o, today)) {
            m_treatments.append({str(o, "patient"), date, str(o, "inOut"), institutions.value(str(o, "institution")),
                                 fieldList(o.value(QLatin1String("items")))});
        }
    }
    sortByDate(m_treatments);

    m_checkups.clear();
    for (const QJsonValue& v : checkupJson.value(QLatin1String("checkups")).toArray()) {
        const QJsonObject o = v.toObject();
        for (const QDate& date : scheduledDates(o, today))
            m_checkups.append({str(o, "patient"), date, fieldList(o.value(QLatin1String("items")))});
    }
    // Needed even though loadExportData sorts this list too, because that function returns before
    // its sort when there is no export.json.
    sortByDate(m_checkups);

    // Has to follow the receptions and checkups above: it continues their numbering and appends to
    // their lists.
    if (!loadExportData(folder, today, error))
        return false;

    // Checked after the export data, so patients that come from export.json alone are enough.
    if (m_patients.isEmpty()) {
        *error = QStringLiteral("%1: no patients").arg(folder);
        return false;
    }
    return true;
}

// The pointer refers to an element of m_patients and is valid only until that list changes, for
// example by another load(). Ids are compared exactly, leading zeros included, and the first of
// several equal ids wins. Null means that the id is unknown.
const DemoPatient* DemoData::patient(const QString& id) const
{
    for (const DemoPatient& p : m_patients) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// An unknown code gives a null string; of duplicate codes the first one counts.
QString DemoData::departmentName(const QString& code) const
{
    for (const DemoNamedCode& d : m_departments) {
        if (d.code == code)
            return d.name;
    }
    return QString();
}

QString DemoData::physicianName(const QString& code) const
{
    for (const DemoNamedCode& d : m_physicians) {
        if (d.code == code)
            return d.name;
    }
    return QString();
}

// Keeps the stored order. As numbers are given out in that same order, export entries last, the
// receptions of a day come out with rising acceptance ids.
QList<DemoReception> DemoData::receptionsOn(const QDate& date) const
{
    QList<DemoReception> result;
    for (const DemoReception& r : m_receptions) {
        if (r.date == date)
            result.append(r);
    }
    return result;
}

namespace {
// Works for any record with a patientId member. It keeps the order of the input, so the queries
// below return a patient's records oldest first.
template <typename T>
QList<T> ofPatient(const QList<T>& all, const QString& patientId)
{
    QList<T> result;
    for (const T& item : all) {
        if (item.patientId == patientId)
            result.append(item);
    }
    return result;
}
} // namespace

// An unknown patient gives an empty list, as in the three queries that follow.
QList<DemoVisit> DemoData::visitsOf(const QString& patientId) const
{
    return ofPatient(m_visits, patientId);
}

QList<DemoDispensing> DemoData::dispensingsOf(const QString& patientId) const
{
    return ofPatient(m_dispensings, patientId);
}

QList<DemoTreatment> DemoData::treatmentsOf(const QString& patientId) const
{
    return ofPatient(m_treatments, patientId);
}

QList<DemoCheckup> DemoData::checkupsOf(const QString& patientId) const
{
    return ofPatient(m_checkups, patientId);
}

bool DemoData::loadExportData(const QString& folder, const QDate& today, QString* error)
{
    // Cleared before the check for the file, so that loading a folder without export.json drops
    // the entries of an earlier load.
    m_unknownToOrca.clear();
    m_failingCheckups.clear();
    m_failingReceptionDays.clear();
    // Absence is fine and counts as success, but a file that exists and cannot be parsed makes the
    // whole load fail.
    if (!QFileInfo::exists(folder + QStringLiteral("/export.json")))
        return true;
    QJsonObject json;
    if (!readJson(folder, QStringLiteral("export.json"), &json, error))
        return false;

    for (const QJsonValue& v : json.value(QLatin1String("patients")).toArray()) {
        const QJsonObject o = v.toObject();
        DemoPatient p;
        p.id = str(o, "id");
        p.name = str(o, "name");
        p.kana = str(o, "kana");
        p.birthDate = str(o, "birth");
        p.sex = str(o, "sex");
        // The householder is not read from export.json; these patients are their own. Address,
        // phone and insurance are not filled in either.
        p.householder = p.name;
        m_patients.append(p);
    }
    for (const QJsonValue& v : json.value(QLatin1String("unknownToOrca")).toArray())
        m_unknownToOrca.append(v.toString());
    for (const QJsonValue& v : json.value(QLatin1String("failingCheckups")).toArray())
        m_failingCheckups.append(v.toString());
    // Stored as dates, not offsets, so they can be compared directly with the date of a reception.
    for (const QJsonValue& v : json.value(QLatin1String("failingReceptionDaysAgo")).toArray())
        m_failingReceptionDays.append(today.addDays(-v.toInt()));

    // Picks up each day's highest number so far, so that ids stay unique within the day. If
    // clinic.json gave today 00001 and 00002, the first export entry of today becomes 00003; a day
    // without receptions starts at 00001.
    QMap<QDate, int> numbers;
    for (const DemoReception& r : m_receptions)
        numbers[r.date] = qMax(numbers.value(r.date), r.acceptanceId.toInt());
    for (const QJsonValue& v : json.value(QLatin1String("receptions")).toArray()) {
        const QJsonObject o = v.toObject();
        DemoReception r;
        r.date = today.addDays(-o.value(QLatin1String("daysAgo")).toInt());
        r.acceptanceId = QStringLiteral("%1").arg(++numbers[r.date], 5, 10, QLatin1Char('0'));
        r.time = str(o, "time");
        r.patientId = str(o, "patient");
        r.department = str(o, "department");
        r.physician = str(o, "physician");
        r.medicalInformation = str(o, "medical");
        r.accountTime = str(o, "accountTime");
        m_receptions.append(r);
    }

    // Uses the same schedule forms as checkups.json and adds to the same list.
    for (const QJsonValue& v : json.value(QLatin1String("checkups")).toArray()) {
        const QJsonObject o = v.toObject();
        for (const QDate& date : scheduledDates(o, today))
            m_checkups.append({str(o, "patient"), date, fieldList(o.value(QLatin1String("items")))});
    }
    // The added checkups stand at the end of the list until this sort. On equal dates those of
    // checkups.json stay ahead of the ones added here.
    sortByDate(m_checkups);
    return true;
}

// Matches ids by value rather than by text, so a failing entry "12" also covers the patient id
// "00012". The other patient lookups here compare exactly.
bool DemoData::checkupsFail(const QString& patientId) const
{
    const auto unpadded = [](const QString& id) {
        qsizetype zeros = 0;
        // Stops before the last character, so "000" becomes "0" and not an empty string, which
        // would equal an empty id.
        while (zeros + 1 < id.size() && id.at(zeros) == QLatin1Char('0'))
            ++zeros;
        return id.mid(zeros);
    };
    for (const QString& id : m_failingCheckups) {
        if (unpadded(id) == unpadded(patientId))
            return true;
    }
    return false;
}
