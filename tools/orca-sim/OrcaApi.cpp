// SPDX-License-Identifier: MIT
// The ORCA API programs the simulator answers, computed from the demo clinic.
#include "OrcaApi.h"

#include "DemoData.h"
#include "OrcaRequest.h"
#include "OrcaXmlNode.h"

#include <QDate>
#include <QSet>
#include <QTime>

#include <algorithm>

namespace {

// Answers ORCA API calls from the demo data: handle parses the body, picks a program by method and
// path, and returns an HTTP status with a document. The programs keep nothing between calls; they
// read m_data and build each answer anew. Each one checks the request in a fixed order and returns
// at the first failure, so a refused request still arrives as HTTP 200 with a result code inside.
// Status 500 is kept for the failures scripted in the demo data, and 404 for an unknown path or
// method. The three online programs share their first checks in onlinePatient.
const QString kDone = QStringLiteral("処理終了");
const QString kNoPatient = QStringLiteral("患者番号に該当する患者が存在しません");
const QString kNoPatientId = QStringLiteral("患者番号が未設定です");
const QString kBadClass = QStringLiteral("処理区分未設定");
const QString kUnreadable = QStringLiteral("送信内容の読込ができませんでした");
// The two Reskey values: medicalGet answers with kMedicalInfo, the other programs with
// kPatientInfo.
const QString kPatientInfo = QStringLiteral("Patient Info");
const QString kMedicalInfo = QStringLiteral("Medical Info");

QString isoDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString isoMonth(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM"));
}

// ORCA dates are "yyyy-mm-dd"; a value of another shape or an impossible day is "not a calendar date".
QDate parseDay(const QString& text)
{
    // Empty text and a bare month such as "2024-05" end here as an invalid date. "2024-02-30" has
    // the right length and fails in fromString instead.
    if (text.size() != 10)
        return QDate();
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Adds a day to the text, so "2024-05" becomes 2024-05-01 and a valid result is the first of its
// month. "2024-13" or text of another length gives an invalid date.
QDate parseMonth(const QString& text)
{
    if (text.size() != 7)
        return QDate();
    return QDate::fromString(text + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

// onlinePatient refuses other numbers with E91, which is why onlineDrugGet and onlineMedGet can
// treat whatever is not "01" as "02".
bool isDemoRequestNumber(const QString& number)
{
    return number == QLatin1String("01") || number == QLatin1String("02");
}

void addPatientInformation(OrcaXmlNode& parent, const DemoPatient& p)
{
    parent.addRecord(QStringLiteral("Patient_Information"))
        .leaf(QStringLiteral("Patient_ID"), p.id)
        .leaf(QStringLiteral("WholeName"), p.name)
        .leaf(QStringLiteral("WholeName_inKana"), p.kana)
        .leaf(QStringLiteral("BirthDate"), p.birthDate)
        .leaf(QStringLiteral("Sex"), p.sex);
}

// Walks the given order and not the map, because a QMap would yield the names sorted by key. A
// name the map lacks is passed on with an empty value, and a key that is not in the order is left
// out.
void addFields(OrcaXmlNode& node, const DemoFields& values, const QStringList& order)
{
    for (const QString& name : order)
        node.leaf(name, values.value(name));
}

// The insurance block of a reception or a treatment, in the order of ORCA's record.
void addReceptionInsurance(OrcaXmlNode& parent, const DemoPatient& p)
{
    static const QStringList order = {QStringLiteral("Insurance_Combination_Number"),
                                      QStringLiteral("Insurance_Nondisplay"),
                                      QStringLiteral("InsuranceProvider_Class"),
                                      QStringLiteral("InsuranceProvider_Number"),
                                      QStringLiteral("InsuranceProvider_WholeName"),
                                      QStringLiteral("HealthInsuredPerson_Symbol"),
                                      QStringLiteral("HealthInsuredPerson_Number"),
                                      QStringLiteral("HealthInsuredPerson_Branch_Number"),
                                      QStringLiteral("HealthInsuredPerson_Continuation"),
                                      QStringLiteral("HealthInsuredPerson_Assistance"),
                                      QStringLiteral("RelationToInsuredPerson"),
                                      QStringLiteral("HealthInsuredPerson_WholeName"),
                                      QStringLiteral("Certificate_StartDate"),
                                      QStringLiteral("Certificate_ExpiredDate")};
    addFields(parent.addRecord(QStringLiteral("HealthInsurance_Information")), p.insurance, order);
}

// Cuts the same insurance map down to five elements for medicalGet. The provider's name comes
// before its number here, the reverse of addReceptionInsurance, so the two lists cannot be merged
// by shortening one.
void addMedicalInsurance(OrcaXmlNode& parent, const DemoPatient& p)
{
    static const QStringList order = {
        QStringLiteral("InsuranceProvider_Class"), QStringLiteral("InsuranceProvider_WholeName"),
        QStringLiteral("InsuranceProvider_Number"), QStringLiteral("HealthInsuredPerson_Symbol"),
        QStringLiteral("HealthInsuredPerson_Number")};
    addFields(parent.addRecord(QStringLiteral("HealthInsurance_Information")), p.insurance, order);
}

// The eligibility data the national service relays with its answers.
void addQualification(OrcaXmlNode& parent, const DemoPatient& p)
{
    // The service uses its own element names for values that the demo keeps under ORCA's names, so
    // each one is looked up and renamed here.
    parent.addRecord(QStringLiteral("QuaInf"))
        .leaf(QStringLiteral("InsNum"), p.insurance.value(QStringLiteral("InsuranceProvider_Number")))
        .leaf(QStringLiteral("InsCdSym"), p.insurance.value(QStringLiteral("HealthInsuredPerson_Symbol")))
        .leaf(QStringLiteral("InsCdNum"), p.insurance.value(QStringLiteral("HealthInsuredPerson_Number")))
        .leaf(QStringLiteral("BrancNum"), p.insurance.value(QStringLiteral("HealthInsuredPerson_Branch_Number")));
}

} // namespace

// Starts an answer with the elements common to the programs; callers either send it as it is or
// add their own data behind it. The date is the demo's today, while the time comes from the system
// clock, so answers to equal requests differ in Information_Time.
OrcaXmlNode OrcaApi::answer(const QString& recordName, const QString& result, const QString& message,
                            const QString& reskey) const
{
    OrcaXmlNode root = OrcaXmlNode::record(recordName);
    root.leaf(QStringLiteral("Information_Date"), isoDate(m_data.today()))
        .leaf(QStringLiteral("Information_Time"), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
        .leaf(QStringLiteral("Api_Result"), result)
        .leaf(QStringLiteral("Api_Result_Message"), message)
        .leaf(QStringLiteral("Reskey"), reskey);
    return root;
}

OrcaAnswer OrcaApi::handle(const QString& method, const QString& apiPath, const QMap<QString, QString>& query,
                           const QByteArray& body) const
{
    const bool post = method == QLatin1String("POST");
    // Parsed before the path is known, even for a GET. An unreadable body does not end the call
    // here: the programs that need it ask readable() and answer with their own code, 98 or E98.
    const OrcaRequest request = OrcaRequest::parse(body);
    // Stands ahead of the POST test because this is the one program called by GET. A POST to the
    // same path matches nothing further down and ends in 404.
    if (apiPath == QLatin1String("api01rv2/patientgetv2") && method == QLatin1String("GET"))
        return {200, patientGet(query.value(QStringLiteral("id")))};
    if (!post)
        return {404, {}};
    // The failure test comes before acceptList, so a failing day gives 500 even when the class or
    // another filter is wrong. It takes the date as sent; only acceptList turns an empty one into
    // today.
    if (apiPath == QLatin1String("api01rv2/acceptlstv2")) {
        // A demo day whose list the server fails to produce (the checkup export's fall-back).
        if (m_data.receptionDayFails(parseDay(request.value(QStringLiteral("Acceptance_Date")))))
            return {500, {}};
        return {200, acceptList(query.value(QStringLiteral("class")), request)};
    }
    if (apiPath == QLatin1String("api01rv2/medicalgetv2"))
        return {200, medicalGet(query.value(QStringLiteral("class")), request)};
    // Only the summary, request number 01, can fail here. The same patient's request 02 for a
    // single month is still answered.
    if (apiPath == QLatin1String("api01rv2/onlinedruggetv2")) {
        // A demo patient whose summary the server fails to produce (glserver: middleware failure).
        if (request.value(QStringLiteral("Request_Number")) == QLatin1String("01")
            && m_data.drugSummaryFails(request.value(QStringLiteral("Patient_ID"))))
            return {500, {}};
        return {200, onlineDrugGet(request)};
    }
    if (apiPath == QLatin1String("api01rv2/onlinemedgetv2"))
        return {200, onlineMedGet(request)};
    if (apiPath == QLatin1String("api01rv2/onlinespecgetv2")) {
        // Tested ahead of onlinePatient, so for such a patient the 500 takes precedence over an
        // E10 answer.
        if (m_data.checkupsFail(request.value(QStringLiteral("Patient_ID"))))
            return {500, {}};
        return {200, onlineSpecGet(request)};
    }
    return {404, {}};
}

// Checks class, readable body, date, department and doctor in this order, and the first failure
// decides the code. After that the day's receptions are filtered: class 01 keeps those not yet
// billed, 02 the billed ones and 03 both.
QByteArray OrcaApi::acceptList(const QString& requestClass, const OrcaRequest& request) const
{
    const QString name = QStringLiteral("acceptlstres");
    const QString dateText = request.value(QStringLiteral("Acceptance_Date"));
    const QString department = request.value(QStringLiteral("Department_Code"));
    const QString physician = request.value(QStringLiteral("Physician_Code"));
    const QString medical = request.value(QStringLiteral("Medical_Information"));

    // The error and no-data answers carry one array child that only repeats the request's
    // filters; it has no Patient_ID and is not a reception.
    auto filterOnly = [&](OrcaXmlNode& root, bool withNames) {
        OrcaXmlNode& child = root.addArray(QStringLiteral("Acceptlst_Information")).addChild();
        child.leaf(QStringLiteral("Department_Code"), department);
        if (withNames)
            child.leaf(QStringLiteral("Department_WholeName"), m_data.departmentName(department));
        child.leaf(QStringLiteral("Physician_Code"), physician);
        if (withNames)
            child.leaf(QStringLiteral("Physician_WholeName"), m_data.physicianName(physician));
        child.leaf(QStringLiteral("Medical_Information"), medical);
    };

    if (requestClass != QLatin1String("01") && requestClass != QLatin1String("02")
        && requestClass != QLatin1String("03"))
        return answer(name, QStringLiteral("91"), kBadClass, kPatientInfo).toDocument();
    if (!request.readable())
        return answer(name, QStringLiteral("98"), kUnreadable, kPatientInfo).toDocument();

    // An empty date means the demo's today. Text that is present but wrong does not fall back to
    // today; it is answered with 11.
    const QDate date = dateText.isEmpty() ? m_data.today() : parseDay(dateText);
    if (!date.isValid()) {
        OrcaXmlNode root =
            answer(name, QStringLiteral("11"), QStringLiteral("受付日が暦日ではありません"), kPatientInfo);
        // Repeats the text as it was received, since there is no valid date to format. The answers
        // further down write the parsed date, which also shows the day chosen for an empty
        // request.
        root.leaf(QStringLiteral("Acceptance_Date"), dateText);
        return root.toDocument();
    }
    // An empty code means no filter. A code without a name counts as unknown and gets its own
    // error, so it cannot be mistaken for a day without receptions, which is 21.
    if (!department.isEmpty() && m_data.departmentName(department).isEmpty()) {
        OrcaXmlNode root = answer(name, QStringLiteral("12"), QStringLiteral("診療科が存在しません"), kPatientInfo);
        root.leaf(QStringLiteral("Acceptance_Date"), isoDate(date));
        filterOnly(root, false);
        return root.toDocument();
    }
    if (!physician.isEmpty() && m_data.physicianName(physician).isEmpty()) {
        OrcaXmlNode root = answer(name, QStringLiteral("13"), QStringLiteral("ドクターが存在しません"), kPatientInfo);
        root.leaf(QStringLiteral("Acceptance_Date"), isoDate(date));
        filterOnly(root, false);
        return root.toDocument();
    }

    QList<DemoReception> receptions;
    for (const DemoReception& r : m_data.receptionsOn(date)) {
        if (!department.isEmpty() && r.department != department)
            continue;
        if (!physician.isEmpty() && r.physician != physician)
            continue;
        // Unlike department and doctor, this filter has no check of its own: a value no reception
        // carries simply leaves the list empty and leads to answer 21.
        if (!medical.isEmpty() && r.medicalInformation != medical)
            continue;
        // An empty accountTime marks a visit that is not billed yet. A reception with "10:30"
        // there is dropped for class 01 and kept for 02 and 03; one without a time is dropped for
        // class 02 only.
        if (requestClass == QLatin1String("01") && !r.accountTime.isEmpty())
            continue;
        if (requestClass == QLatin1String("02") && r.accountTime.isEmpty())
            continue;
        receptions.append(r);
    }

    if (receptions.isEmpty()) {
        OrcaXmlNode root =
            answer(name, QStringLiteral("21"), QStringLiteral("対象の受付はありませんでした。"), kPatientInfo);
        root.leaf(QStringLiteral("Acceptance_Date"), isoDate(date));
        // An unfiltered request is echoed with the clinic's first department and doctor, as the
        // on-premises server was seen to answer; the reader must skip this child either way.
        const QString echoDepartment =
            department.isEmpty() && !m_data.departments().isEmpty() ? m_data.departments().first().code : department;
        // The list is tested for entries before first() is called, as first() must not be used on
        // an empty list. With no doctors at all the empty filter itself is echoed.
        const QString echoPhysician =
            physician.isEmpty() && !m_data.physicians().isEmpty() ? m_data.physicians().first().code : physician;
        OrcaXmlNode& child = root.addArray(QStringLiteral("Acceptlst_Information")).addChild();
        child.leaf(QStringLiteral("Department_Code"), echoDepartment)
            .leaf(QStringLiteral("Department_WholeName"), m_data.departmentName(echoDepartment))
            .leaf(QStringLiteral("Physician_Code"), echoPhysician)
            .leaf(QStringLiteral("Physician_WholeName"), m_data.physicianName(echoPhysician))
            .leaf(QStringLiteral("Medical_Information"), medical.isEmpty() ? QStringLiteral("01") : medical);
        return root.toDocument();
    }

    OrcaXmlNode root = answer(name, QStringLiteral("00"), kDone, kPatientInfo);
    root.leaf(QStringLiteral("Acceptance_Date"), isoDate(date));
    OrcaXmlNode& list = root.addArray(QStringLiteral("Acceptlst_Information"));
    for (const DemoReception& r : receptions) {
        // A reception whose patient is not in the demo data is left out, because the pointer is
        // dereferenced below. Patients marked as unknown to ORCA stay on the list: only patientGet
        // and the online programs turn them away.
        const DemoPatient* p = m_data.patient(r.patientId);
        if (!p)
            continue;
        OrcaXmlNode& child = list.addChild();
        child.leaf(QStringLiteral("Acceptance_Time"), r.time)
            .leaf(QStringLiteral("Acceptance_Id"), r.acceptanceId)
            .leaf(QStringLiteral("Department_Code"), r.department)
            .leaf(QStringLiteral("Department_WholeName"), m_data.departmentName(r.department))
            .leaf(QStringLiteral("Physician_Code"), r.physician)
            .leaf(QStringLiteral("Physician_WholeName"), m_data.physicianName(r.physician))
            .leaf(QStringLiteral("Medical_Information"), r.medicalInformation)
            .leaf(QStringLiteral("Account_Time"), r.accountTime)
            .leaf(QStringLiteral("Appointment_Time"), r.appointmentTime);
        addPatientInformation(child, *p);
        addReceptionInsurance(child, *p);
        child.addRecord(QStringLiteral("Display_Order"))
            .leaf(QStringLiteral("Display_Order_Number"), QStringLiteral("9999"));
    }
    return root.toDocument();
}

// Reads the patient number from the query, not from a body, and so has no unreadable case. An
// empty number gives 01, a patient who cannot be found gives 10.
QByteArray OrcaApi::patientGet(const QString& id) const
{
    const QString name = QStringLiteral("patientinfores");
    if (id.isEmpty())
        return answer(name, QStringLiteral("01"), kNoPatientId, kPatientInfo).toDocument();
    const DemoPatient* p = m_data.patient(id);
    // The mark wins over the stored record: the patient's data exists, so that old reception lists
    // can show the name, yet this program denies knowing the patient.
    if (!p || m_data.unknownToOrca(id))
        return answer(name, QStringLiteral("10"), kNoPatient, kPatientInfo).toDocument();

    OrcaXmlNode root = answer(name, QStringLiteral("00"), kDone, kPatientInfo);
    OrcaXmlNode& info = root.addRecord(QStringLiteral("Patient_Information"));
    info.leaf(QStringLiteral("Patient_ID"), p->id)
        .leaf(QStringLiteral("WholeName"), p->name)
        .leaf(QStringLiteral("WholeName_inKana"), p->kana)
        .leaf(QStringLiteral("BirthDate"), p->birthDate)
        .leaf(QStringLiteral("Sex"), p->sex)
        .leaf(QStringLiteral("HouseHolder_WholeName"), p->householder);
    info.addRecord(QStringLiteral("Home_Address_Information"))
        .leaf(QStringLiteral("Address_ZipCode"), p->zipCode)
        .leaf(QStringLiteral("WholeAddress1"), p->address)
        .leaf(QStringLiteral("PhoneNumber1"), p->phone);
    info.leaf(QStringLiteral("TestPatient_Flag"), QStringLiteral("0"))
        .leaf(QStringLiteral("Death_Flag"), QStringLiteral("0"))
        .leaf(QStringLiteral("Reduction_Reason"), QStringLiteral("00"))
        .leaf(QStringLiteral("Reduction_Reason_Name"), QStringLiteral("該当なし"))
        .leaf(QStringLiteral("Discount"), QStringLiteral("00"))
        .leaf(QStringLiteral("Discount_Name"), QStringLiteral("該当なし"))
        .leaf(QStringLiteral("Ic_Code"), QStringLiteral("01"))
        .leaf(QStringLiteral("Ic_Code_Name"), QStringLiteral("現金"))
        .leaf(QStringLiteral("Community_Cid_Agree"), QStringLiteral("False"));

    const QList<DemoVisit> visits = m_data.visitsOf(p->id);
    if (!visits.isEmpty()) {
        // visitsOf delivers the oldest visit first, so the first entry is the earliest date.
        // first() needs the test for an empty list above.
        info.leaf(QStringLiteral("FirstVisit_Date"), isoDate(visits.first().date));
        QDate last;
        // Runs through to the end, so last finishes as the newest visit not after today. With
        // today 10 May and visits on 1, 8 and 20 May it becomes 8 May.
        for (const DemoVisit& v : visits) {
            if (v.date <= m_data.today())
                last = v.date;
        }
        // Stays invalid when the visits all lie in the future; the element is then left out
        // instead of being written without a date.
        if (last.isValid())
            info.leaf(QStringLiteral("LastVisit_Date"), isoDate(last));
    }
    info.leaf(QStringLiteral("Outpatient_Class"), QStringLiteral("1"));

    static const QStringList order = {QStringLiteral("Insurance_Combination_Number"),
                                      QStringLiteral("InsuranceCombination_Rate_Admission"),
                                      QStringLiteral("InsuranceCombination_Rate_Outpatient"),
                                      QStringLiteral("Insurance_Nondisplay"),
                                      QStringLiteral("InsuranceProvider_Class"),
                                      QStringLiteral("InsuranceProvider_Number"),
                                      QStringLiteral("InsuranceProvider_WholeName"),
                                      QStringLiteral("HealthInsuredPerson_Symbol"),
                                      QStringLiteral("HealthInsuredPerson_Number"),
                                      QStringLiteral("HealthInsuredPerson_Branch_Number"),
                                      QStringLiteral("HealthInsuredPerson_Assistance"),
                                      QStringLiteral("HealthInsuredPerson_Assistance_Name"),
                                      QStringLiteral("RelationToInsuredPerson"),
                                      QStringLiteral("HealthInsuredPerson_WholeName"),
                                      QStringLiteral("Certificate_StartDate"),
                                      QStringLiteral("Certificate_ExpiredDate"),
                                      QStringLiteral("Insurance_CheckDate")};
    // A demo patient has one insurance map, so the array gets exactly one child. This order is
    // longer than the reception's: it adds the combination rates, the assistance name and the
    // check date.
    addFields(info.addArray(QStringLiteral("HealthInsurance_Information")).addChild(), p->insurance, order);
    info.addRecord(QStringLiteral("ResultOfQualificationConfirmation"))
        .leaf(QStringLiteral("FaceInfExistence"), QStringLiteral("False"));
    return root.toDocument();
}

// The three classes share the checks of class, body, patient and department and the list of visits
// up to today. After that each reads Perform_Date in its own way: 01 lists visits, 02 details one
// visit, and 03, the rest of the function, sums up a month by item.
QByteArray OrcaApi::medicalGet(const QString& requestClass, const OrcaRequest& request) const
{
    // The root name contains the class, as in "medicalget01res". It is built before the class is
    // checked, so the class error below uses the fixed name "medicalgetres" and an arbitrary class
    // does not end up in a root name.
    const QString name = QStringLiteral("medicalget%1res").arg(requestClass);
    if (requestClass != QLatin1String("01") && requestClass != QLatin1String("02")
        && requestClass != QLatin1String("03"))
        return answer(QStringLiteral("medicalgetres"), QStringLiteral("91"), kBadClass, kMedicalInfo).toDocument();
    if (!request.readable())
        return answer(name, QStringLiteral("98"), kUnreadable, kMedicalInfo).toDocument();

    const QString id = request.value(QStringLiteral("Patient_ID"));
    if (id.isEmpty())
        return answer(name, QStringLiteral("01"), kNoPatientId, kMedicalInfo).toDocument();
    const DemoPatient* p = m_data.patient(id);
    if (!p)
        return answer(name, QStringLiteral("10"), kNoPatient, kMedicalInfo).toDocument();

    const QString department = request.value(QStringLiteral("Department_Code"));
    if (!department.isEmpty() && m_data.departmentName(department).isEmpty())
        return answer(name, QStringLiteral("13"), QStringLiteral("診療科が存在しません"), kMedicalInfo).toDocument();

    const QString performText = request.value(QStringLiteral("Perform_Date"));
    const QString notCalendar = QStringLiteral("診療年月日が暦日ではありません");
    const QString nothing = QStringLiteral("対象がありません");
    // Holds the patient's visits up to today, already narrowed to the department if one was given.
    // Class 02 points into this list, so it must not change once that pointer is set.
    QList<DemoVisit> visits;
    for (const DemoVisit& v : m_data.visitsOf(p->id)) {
        if (v.date <= m_data.today() && (department.isEmpty() || v.department == department))
            visits.append(v);
    }

    if (requestClass == QLatin1String("01")) {
        // A full day without For_Months asks for that day's visits; otherwise the months from
        // Perform_Date's month back (For_Months 0 or 1: that month, 99: all history).
        const QDate day = performText.isEmpty() ? m_data.today() : parseDay(performText);
        // For a text of seven characters day is invalid and month is parsed separately. That does
        // no harm, because the branch that compares with day is entered only for other lengths.
        const QDate month = performText.size() == 7 ? parseMonth(performText) : day;
        if (!month.isValid())
            return answer(name, QStringLiteral("11"), notCalendar, kMedicalInfo).toDocument();
        const QString forMonthsText = request.value(QStringLiteral("For_Months"));
        bool numeric = false;
        const int forMonths = forMonthsText.toInt(&numeric);
        // Accepted are an empty text, 0 to 12 and 99; "13", "-1" and "abc" give 16. The empty text
        // has to be let through first, since toInt reports failure for it and yields 0.
        if (!forMonthsText.isEmpty() && (!numeric || (forMonths > 12 && forMonths != 99) || forMonths < 0))
            return answer(name, QStringLiteral("16"), QStringLiteral("対象月数が誤りです"), kMedicalInfo).toDocument();
        QList<DemoVisit> selected;
        for (const DemoVisit& v : visits) {
            // Whole-day mode. A bare month without For_Months does not come in here: it goes on
            // below with forMonths 0, which selects just that month.
            if (forMonthsText.isEmpty() && performText.size() != 7) {
                if (v.date == day)
                    selected.append(v);
                continue;
            }
            // The first of the next month minus one day gives the month's end for any length. For
            // February 2024 that is 1 March minus one day, 29 February.
            const QDate last = QDate(month.year(), month.month(), 1).addMonths(1).addDays(-1);
            // The month of Perform_Date counts as one of the months. With 2024-05-20 and
            // For_Months 3 the step is two months back, so the range runs from 2024-03-01 to
            // 2024-05-31. The max makes 0 behave like 1. For 99 only the start is opened; the end
            // remains the end of that month.
            const QDate first = forMonths == 99
                ? QDate(1, 1, 1)
                : QDate(month.year(), month.month(), 1).addMonths(-(std::max(forMonths, 1) - 1));
            if (v.date >= first && v.date <= last)
                selected.append(v);
        }
        if (selected.isEmpty())
            return answer(name, QStringLiteral("15"), nothing, kMedicalInfo).toDocument();
        // Must happen before the list is cut at 150 entries below: with all history reversed, the
        // cut drops the oldest visits and keeps the recent ones. For the other ranges the order
        // stays oldest first.
        if (forMonths == 99)
            std::reverse(selected.begin(), selected.end()); // all history comes newest first
        OrcaXmlNode root = answer(name, QStringLiteral("00"), kDone, kMedicalInfo);
        addPatientInformation(root, *p);
        OrcaXmlNode& list = root.addArray(QStringLiteral("Medical_List_Information"));
        for (int i = 0; i < selected.size() && i < 150; ++i) {
            const DemoVisit& v = selected.at(i);
            OrcaXmlNode& child = list.addChild();
            child.leaf(QStringLiteral("Perform_Date"), isoDate(v.date))
                .leaf(QStringLiteral("Department_Code"), v.department)
                .leaf(QStringLiteral("Department_Name"), m_data.departmentName(v.department))
                .leaf(QStringLiteral("Sequential_Number"), QStringLiteral("1"))
                .leaf(QStringLiteral("Insurance_Combination_Number"),
                      p->insurance.value(QStringLiteral("Insurance_Combination_Number")));
            addMedicalInsurance(child, *p);
        }
        return root.toDocument();
    }

    if (requestClass == QLatin1String("02")) {
        const QDate day = performText.isEmpty() ? m_data.today() : parseDay(performText);
        if (!day.isValid())
            return answer(name, QStringLiteral("11"), notCalendar, kMedicalInfo).toDocument();
        // Only class 02 insists on a department, because it describes a single visit. The date is
        // checked first, so a request with both faults is answered with 11.
        if (department.isEmpty())
            return answer(name, QStringLiteral("02"), QStringLiteral("診療科が未設定です"), kMedicalInfo).toDocument();
        const DemoVisit* visit = nullptr;
        // There is no early exit, so if the department has several visits on the day the last one
        // in the list is taken.
        for (const DemoVisit& v : visits) {
            if (v.date == day)
                visit = &v;
        }
        if (!visit)
            return answer(name, QStringLiteral("15"), nothing, kMedicalInfo).toDocument();
        OrcaXmlNode root = answer(name, QStringLiteral("00"), kDone, kMedicalInfo);
        addPatientInformation(root, *p);
        root.leaf(QStringLiteral("Perform_Date"), isoDate(day))
            .leaf(QStringLiteral("Department_Code"), visit->department)
            .leaf(QStringLiteral("Department_Name"), m_data.departmentName(visit->department))
            .leaf(QStringLiteral("Sequential_Number"), QStringLiteral("1"));
        // Exactly one entry, for the one visit found. Its treatment classes nest inside it, and
        // each class holds its own list of medications.
        OrcaXmlNode& entry = root.addArray(QStringLiteral("Medical_List_Information")).addChild();
        entry.leaf(QStringLiteral("Insurance_Combination_Number"),
                   p->insurance.value(QStringLiteral("Insurance_Combination_Number")));
        addMedicalInsurance(entry, *p);
        OrcaXmlNode& classes = entry.addArray(QStringLiteral("Medical_Information"));
        for (const DemoRp& rp : visit->rps) {
            OrcaXmlNode& c = classes.addChild();
            c.leaf(QStringLiteral("Medical_Class"), rp.medicalClass)
                .leaf(QStringLiteral("Medical_Class_Name"), rp.className)
                .leaf(QStringLiteral("Medical_Class_Number"), rp.classNumber)
                .leaf(QStringLiteral("Medical_Class_Point"), rp.point)
                .leaf(QStringLiteral("Medical_Class_Money"), QStringLiteral("0"))
                .leaf(QStringLiteral("Medical_Class_code"), QStringLiteral("0"));
            OrcaXmlNode& meds = c.addArray(QStringLiteral("Medication_info"));
            for (const DemoMedication& m : rp.medications) {
                meds.addChild()
                    .leaf(QStringLiteral("Medication_Code"), m.code)
                    .leaf(QStringLiteral("Medication_Name"), m.name)
                    .leaf(QStringLiteral("Medication_Number"), m.number)
                    .leaf(QStringLiteral("Unit_Code"), m.unitCode)
                    .leaf(QStringLiteral("Unit_Code_Name"), m.unitName);
            }
        }
        return root.toDocument();
    }

    // Class 03: the month's treatments, one entry per class and item, with a calendar of 31
    // characters whose position p is "1" when the item was done on day p.
    const QDate month = performText.isEmpty() ? QDate(m_data.today().year(), m_data.today().month(), 1)
        : performText.size() == 7             ? parseMonth(performText)
                                              : parseDay(performText);
    // Perform_Date may be empty, a month or a full day. All three end in one date of which only
    // year and month are used from here on, so 2024-05-20 and 2024-05 give the same answer.
    if (!month.isValid())
        return answer(name, QStringLiteral("11"), notCalendar, kMedicalInfo).toDocument();
    // One row of the answer while it is being gathered: the item, its marks for the month, and a
    // pair of day and quantity for each time it was given. The calendar has 31 places for shorter
    // months too; the surplus ones stay "0".
    struct Entry {
        QString medicalClass, className;
        DemoMedication medication;
        QString calendar = QString(31, QLatin1Char('0'));
        QList<QPair<int, QString>> days;
    };
    QList<Entry> entries;
    for (const DemoVisit& v : visits) {
        if (v.date.year() != month.year() || v.date.month() != month.month())
            continue;
        for (const DemoRp& rp : v.rps) {
            // Groups by the first two digits, so 210 and 212 both become 21 and the same item
            // given under either shares one row. The row keeps the class name it met first.
            const QString cls = rp.medicalClass.left(2);
            for (const DemoMedication& m : rp.medications) {
                // The class is part of the key, so one medication code used under two classes
                // makes two rows. New rows go to the end, which keeps them in the order of first
                // use.
                auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
                    return e.medicalClass == cls && e.medication.code == m.code;
                });
                if (it == entries.end()) {
                    Entry entry;
                    entry.medicalClass = cls;
                    entry.className = rp.className;
                    entry.medication = m;
                    entries.append(entry);
                    // append can move the list's storage and leave the old iterator dangling, so
                    // it is fetched again and set to the row just added.
                    it = entries.end() - 1;
                }
                // The day counts from 1 and the string from 0: day 15 sets index 14. Since a day
                // is at most 31, the index stays inside the 31 characters.
                it->calendar[v.date.day() - 1] = QLatin1Char('1');
                // Added for each occurrence. An item given twice on one day leaves a single mark
                // in the calendar but two pairs here, and Perform_Total_Number is the number of
                // pairs.
                it->days.append({v.date.day(), m.number});
            }
        }
    }
    if (entries.isEmpty())
        return answer(name, QStringLiteral("15"), nothing, kMedicalInfo).toDocument();
    OrcaXmlNode root = answer(name, QStringLiteral("00"), kDone, kMedicalInfo);
    addPatientInformation(root, *p);
    root.leaf(QStringLiteral("Perform_Date"), isoMonth(month));
    OrcaXmlNode& list = root.addArray(QStringLiteral("Medical_List_Information"));
    // Perform_Total_Number and Perform_Day are padded to two digits, so 3 is written as "03". The
    // quantity in Perform_Day_Number is passed on as stored.
    for (const Entry& e : entries) {
        OrcaXmlNode& child = list.addChild();
        child.leaf(QStringLiteral("Medical_Class"), e.medicalClass)
            .leaf(QStringLiteral("Medical_Class_Name"), e.className)
            .leaf(QStringLiteral("Medication_Code"), e.medication.code)
            .leaf(QStringLiteral("Medication_Name"), e.medication.name)
            .leaf(QStringLiteral("Unit_Code"), e.medication.unitCode)
            .leaf(QStringLiteral("Unit_Code_Name"), e.medication.unitName)
            .leaf(QStringLiteral("Medical_Class_code"), QStringLiteral("0"))
            .leaf(QStringLiteral("Perform_Total_Number"),
                  QStringLiteral("%1").arg(e.days.size(), 2, 10, QLatin1Char('0')))
            .leaf(QStringLiteral("Perform_Calendar"), e.calendar);
        OrcaXmlNode& days = child.addArray(QStringLiteral("Perform_Day_Information"));
        for (const auto& day : e.days) {
            days.addChild()
                .leaf(QStringLiteral("Perform_Day"), QStringLiteral("%1").arg(day.first, 2, 10, QLatin1Char('0')))
                .leaf(QStringLiteral("Perform_Day_Number"), day.second);
        }
    }
    return root.toDocument();
}

// Common entry check of the online programs. On success it returns the patient; otherwise it
// returns null and error holds the finished document, which the caller has to send back unchanged.
// The order is body, request number, empty ID, unknown patient. onlineSpecGet passes false for
// hasRequestNumber, so no number is looked at there.
const DemoPatient* OrcaApi::onlinePatient(const QString& recordName, const OrcaRequest& request, bool hasRequestNumber,
                                          QByteArray& error) const
{
    const auto fail = [&](const char* code, const QString& message) -> const DemoPatient* {
        error = answer(recordName, QLatin1String(code), message, kPatientInfo).toDocument();
        return nullptr;
    };
    if (!request.readable())
        return fail("E98", kUnreadable);
    if (hasRequestNumber && !isDemoRequestNumber(request.value(QStringLiteral("Request_Number"))))
        return fail("E91", kBadClass);
    const QString id = request.value(QStringLiteral("Patient_ID"));
    if (id.isEmpty())
        return fail("E01", kNoPatientId);
    const DemoPatient* p = m_data.patient(id);
    // Three cases share E10: no such patient in the demo, one the national service does not know,
    // and one who has left ORCA. The null test must come first, because the other two read p->id.
    if (!p || m_data.unknownToOnlineService(p->id) || m_data.unknownToOrca(p->id))
        return fail("E10", kNoPatient);
    return p;
}

// Request 01 gives an overview of the months with data, 02 the drugs of one month. The overview
// returns before the month and InOut checks, so it does not filter by either and only repeats the
// MeTrMonth it was sent.
QByteArray OrcaApi::onlineDrugGet(const OrcaRequest& request) const
{
    const QString name = QStringLiteral("onlinedruggetres");
    const QString number = request.value(QStringLiteral("Request_Number"));
    QByteArray error;
    const DemoPatient* p = onlinePatient(name, request, true, error);
    if (!p)
        return error;

    const QString monthText = request.value(QStringLiteral("MeTrMonth"));
    const QString inOut = request.value(QStringLiteral("InOut"));
    QList<DemoDispensing> all;
    for (const DemoDispensing& d : m_data.dispensingsOf(p->id)) {
        if (d.date <= m_data.today())
            all.append(d);
    }
    const QString none = QStringLiteral("対象がありませんでした");

    if (number == QLatin1String("01")) {
        // Which months hold data, newest first, with the institutions seen in each month.
        QStringList months;
        // The list is oldest first, so walking it backwards meets the newest month first.
        // Dispensings on 2024-03-05, 2024-05-02 and 2024-05-20 give "2024-05", "2024-03".
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const QString m = isoMonth(it->date);
            if (!months.contains(m))
                months.append(m);
        }
        if (months.isEmpty())
            return answer(name, QStringLiteral("E50"), none, kPatientInfo).toDocument();
        OrcaXmlNode root = answer(name, QStringLiteral("000"), kDone, kPatientInfo);
        addPatientInformation(root, *p);
        root.leaf(QStringLiteral("MeTrMonth"), monthText);
        OrcaXmlNode& list = root.addArray(QStringLiteral("MeTrMonth_Information"));
        // Newest first also decides what the cut at twelve months removes, namely the oldest ones.
        for (int i = 0; i < months.size() && i < 12; ++i) {
            OrcaXmlNode& monthNode = list.addChild();
            monthNode.leaf(QStringLiteral("MeTrMonth"), months.at(i));
            OrcaXmlNode& institutions = monthNode.addArray(QStringLiteral("MeTrD_Inf"));
            QSet<QString> seen;
            for (const DemoDispensing& d : all) {
                // An institution entry is a pair of dispenser and prescriber, so a pharmacy that
                // served two clinics in a month is listed twice. For in-house dispensing the
                // prescriber part is empty. The separator keeps the two codes apart in the key.
                const QString key = d.dispenser.code + QLatin1Char('|') + d.prescriber.code;
                // seen starts empty for each month, so the limit of 20 applies to the different
                // pairs of one month and not to the whole answer.
                if (isoMonth(d.date) != months.at(i) || seen.contains(key) || seen.size() >= 20)
                    continue;
                seen.insert(key);
                institutions.addChild()
                    .leaf(QStringLiteral("MeTrDiHCd"), d.dispenser.code)
                    .leaf(QStringLiteral("MeTrDiHNm"), d.dispenser.name)
                    .leaf(QStringLiteral("PrlsHCd"), d.prescriber.code)
                    .leaf(QStringLiteral("PrlsHNm"), d.prescriber.name);
            }
        }
        return root.toDocument();
    }

    if (monthText.isEmpty())
        return answer(name, QStringLiteral("E02"), QStringLiteral("診療年月が未設定です"), kPatientInfo).toDocument();
    const QDate month = parseMonth(monthText);
    if (!month.isValid())
        return answer(name, QStringLiteral("E11"), QStringLiteral("診療年月が暦日ではありません"), kPatientInfo)
            .toDocument();
    // InOut is optional in this program: empty takes both kinds, and anything but "1" or "2" is
    // refused.
    if (!inOut.isEmpty() && inOut != QLatin1String("1") && inOut != QLatin1String("2"))
        return answer(name, QStringLiteral("E12"), QStringLiteral("入外区分が存在しません"), kPatientInfo).toDocument();

    QStringList inOuts;
    QList<DemoDispensing> inMonth;
    for (const DemoDispensing& d : all) {
        // Comparing text is enough here, because parseMonth has accepted monthText and isoMonth
        // writes the same padded form.
        if (isoMonth(d.date) != monthText || (!inOut.isEmpty() && d.inOut != inOut))
            continue;
        inMonth.append(d);
        if (!inOuts.contains(d.inOut))
            inOuts.append(d.inOut);
    }
    if (inMonth.isEmpty())
        return answer(name, QStringLiteral("E50"), none, kPatientInfo).toDocument();
    // Puts the groups in order of their code instead of their first date. If a "2" was dispensed
    // on day 3 and a "1" on day 10, group "1" still comes first.
    std::sort(inOuts.begin(), inOuts.end());

    OrcaXmlNode root = answer(name, QStringLiteral("000"), kDone, kPatientInfo);
    addPatientInformation(root, *p);
    root.leaf(QStringLiteral("MeTrMonth"), monthText);
    addQualification(root, *p);
    static const QStringList drugOrder = {
        QStringLiteral("MeTrIdCl"), QStringLiteral("UsageC"), QStringLiteral("UsageN"), QStringLiteral("SpInst"),
        QStringLiteral("DrugC"),    QStringLiteral("DrugN"),  QStringLiteral("IngreN"), QStringLiteral("Unit"),
        QStringLiteral("Qua1"),     QStringLiteral("OnDose"), QStringLiteral("Times")};
    OrcaXmlNode& monthInf = root.addArray(QStringLiteral("MeTrMonthInf"));
    for (int i = 0; i < inOuts.size() && i < 3; ++i) {
        OrcaXmlNode& group = monthInf.addChild();
        group.leaf(QStringLiteral("InOut"), inOuts.at(i));
        OrcaXmlNode& days = group.addRecord(QStringLiteral("DiDateInfs")).addArray(QStringLiteral("DiDateInf"));
        int count = 0;
        for (const DemoDispensing& d : inMonth) {
            // The counter goes up only when the InOut value fits, because the left test ends the
            // expression otherwise. The limit of 100 therefore counts the dispensings of this
            // group alone.
            if (d.inOut != inOuts.at(i) || ++count > 100)
                continue;
            OrcaXmlNode& day = days.addChild();
            day.leaf(QStringLiteral("DiDay"), QStringLiteral("%1").arg(d.date.day(), 2, 10, QLatin1Char('0')))
                .leaf(QStringLiteral("PrDate"), isoDate(d.prescribed))
                .leaf(QStringLiteral("MeTrDiHCd"), d.dispenser.code)
                .leaf(QStringLiteral("MeTrDiHNm"), d.dispenser.name)
                .leaf(QStringLiteral("PrlsHCd"), d.prescriber.code)
                .leaf(QStringLiteral("PrlsHNm"), d.prescriber.name);
            OrcaXmlNode& drugs = day.addRecord(QStringLiteral("DrugInfs")).addArray(QStringLiteral("DrugInf"));
            for (int k = 0; k < d.drugs.size() && k < 60; ++k)
                addFields(drugs.addChild(), d.drugs.at(k), drugOrder);
        }
    }
    return root.toDocument();
}

// Request 01 lists institutions for six months, 02 returns the treatments of one institution in
// one month. Both work on treatments up to today. A malformed month is refused with E11 for either
// number, before the branches part.
QByteArray OrcaApi::onlineMedGet(const OrcaRequest& request) const
{
    const QString name = QStringLiteral("onlinemedgetres");
    const QString number = request.value(QStringLiteral("Request_Number"));
    QByteArray error;
    const DemoPatient* p = onlinePatient(name, request, true, error);
    if (!p)
        return error;

    const QString monthText = request.value(QStringLiteral("MeTrMonth"));
    const QString inOut = request.value(QStringLiteral("InOut"));
    const QString institution = request.value(QStringLiteral("MeTrDiHCd"));
    const QString none = QStringLiteral("対象がありませんでした");
    // The current month is a default for request 01 only; request 02 rejects an empty month
    // further down. Starting on the first of the month matters for the steps back below, as no day
    // has to be shortened.
    QDate month = QDate(m_data.today().year(), m_data.today().month(), 1);
    if (!monthText.isEmpty()) {
        month = parseMonth(monthText);
        if (!month.isValid())
            return answer(name, QStringLiteral("E11"), QStringLiteral("診療年月が暦日ではありません"), kPatientInfo)
                .toDocument();
    }
    QList<DemoTreatment> all;
    for (const DemoTreatment& t : m_data.treatmentsOf(p->id)) {
        if (t.date <= m_data.today())
            all.append(t);
    }

    if (number == QLatin1String("01")) {
        // The six months up to and including MeTrMonth (the current month when it is empty),
        // newest first, with the institutions that reported treatment in each.
        OrcaXmlNode root = answer(name, QStringLiteral("000"), kDone, kPatientInfo);
        addPatientInformation(root, *p);
        root.leaf(QStringLiteral("MeTrMonth"), monthText);
        OrcaXmlNode& list = root.addArray(QStringLiteral("MeTrMonth_Information"));
        // Tells after the loop whether a month had data. The root is started before that is known
        // and is dropped in favour of E50 when nothing was found.
        bool any = false;
        for (int i = 0; i < 6; ++i) {
            // With MeTrMonth 2024-02 the loop visits 2024-02, 2024-01 and so on back to 2023-09,
            // across the turn of the year.
            const QString m = isoMonth(month.addMonths(-i));
            QList<const DemoTreatment*> reported;
            QSet<QString> seen;
            for (const DemoTreatment& t : all) {
                // The InOut value belongs to the key, so an institution that reported both kinds
                // in a month gets two entries. As in onlineDrugGet, at most 20 are kept per month.
                const QString key = t.institution.code + QLatin1Char('|') + t.inOut;
                if (isoMonth(t.date) != m || (!inOut.isEmpty() && t.inOut != inOut) || seen.contains(key)
                    || seen.size() >= 20)
                    continue;
                seen.insert(key);
                // Stores addresses of elements of all, which therefore must not be altered while
                // the month is written out.
                reported.append(&t);
            }
            // A month without reports is skipped entirely, so the answer may hold fewer than six
            // months and need not be continuous.
            if (reported.isEmpty())
                continue;
            any = true;
            OrcaXmlNode& monthNode = list.addChild();
            monthNode.leaf(QStringLiteral("MeTrMonth"), m);
            OrcaXmlNode& institutions = monthNode.addArray(QStringLiteral("MeTrD_Inf"));
            for (const DemoTreatment* t : reported) {
                institutions.addChild()
                    .leaf(QStringLiteral("MeTrDiHCd"), t->institution.code)
                    .leaf(QStringLiteral("MeTrDiHNm"), t->institution.name)
                    .leaf(QStringLiteral("InOut"), t->inOut);
            }
        }
        if (!any)
            return answer(name, QStringLiteral("E50"), none, kPatientInfo).toDocument();
        return root.toDocument();
    }

    // Request number 02: the treatment days of one institution in one month. ORCA's program
    // writes these one record per day under a root of its own, without the xmlio2 wrapper and
    // without Reskey.
    if (monthText.isEmpty())
        return answer(name, QStringLiteral("E02"), QStringLiteral("診療年月が未設定です"), kPatientInfo).toDocument();
    // Required here, while request 01 reads an empty InOut as both kinds. An empty value and a
    // wrong one get separate codes, E13 and E12.
    if (inOut.isEmpty())
        return answer(name, QStringLiteral("E13"), QStringLiteral("入外区分が未設定です"), kPatientInfo).toDocument();
    if (inOut != QLatin1String("1") && inOut != QLatin1String("2"))
        return answer(name, QStringLiteral("E12"), QStringLiteral("入外区分が存在しません"), kPatientInfo).toDocument();
    if (institution.isEmpty())
        return answer(name, QStringLiteral("E14"), QStringLiteral("医療機関コードが未設定です"), kPatientInfo)
            .toDocument();
    QList<DemoTreatment> days;
    for (const DemoTreatment& t : all) {
        if (isoMonth(t.date) == monthText && t.inOut == inOut && t.institution.code == institution)
            days.append(t);
    }
    if (days.isEmpty())
        return answer(name, QStringLiteral("E50"), none, kPatientInfo).toDocument();
    // The third digit of the institution code selects the variant: a code starting "133" is
    // answered under the res3 root with up to 100 items a day, one starting "131" under res2 with
    // up to 200. The length test protects at(2) from a shorter code.
    const bool dental = institution.size() >= 3 && institution.at(2) == QLatin1Char('3');
    static const QStringList itemOrder = {
        QStringLiteral("MeTrIdCl"), QStringLiteral("SinInfCd"), QStringLiteral("SinInfN"), QStringLiteral("Unit"),
        QStringLiteral("Qua1"),     QStringLiteral("Qua2"),     QStringLiteral("Times")};
    OrcaXmlNode root = OrcaXmlNode::array(dental ? QStringLiteral("xml_onlinemedgetv2res3")
                                                 : QStringLiteral("xml_onlinemedgetv2res2"));
    for (const DemoTreatment& t : days) {
        // Each day is a full record with its own result, patient and eligibility data. The head is
        // written by hand because answer would add Reskey.
        OrcaXmlNode& data = root.addChild().addRecord(QStringLiteral("data"));
        data.leaf(QStringLiteral("Information_Date"), isoDate(m_data.today()))
            .leaf(QStringLiteral("Information_Time"), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
            .leaf(QStringLiteral("Api_Result"), QStringLiteral("000"))
            .leaf(QStringLiteral("Api_Result_Message"), kDone);
        addPatientInformation(data, *p);
        addQualification(data, *p);
        OrcaXmlNode& monthInf = data.addRecord(QStringLiteral("MeTrMonthInf"));
        monthInf.leaf(QStringLiteral("InOut"), t.inOut)
            .leaf(QStringLiteral("MeTrDiHCd"), t.institution.code)
            .leaf(QStringLiteral("MeTrDiHNm"), t.institution.name);
        OrcaXmlNode& day = monthInf.addRecord(QStringLiteral("DiDateInfs")).addRecord(QStringLiteral("DiDateInf"));
        // A demo treatment has a single date, so both elements carry it.
        day.leaf(QStringLiteral("DiDate"), isoDate(t.date)).leaf(QStringLiteral("PrDate"), isoDate(t.date));
        OrcaXmlNode& items = day.addRecord(QStringLiteral("MeTrInfs")).addArray(QStringLiteral("MeTrInf"));
        for (int i = 0; i < t.items.size() && i < (dental ? 100 : 200); ++i)
            addFields(items.addChild(), t.items.at(i), itemOrder);
    }
    // Passes false where the other answers use the default, since this document goes out without
    // the wrapper.
    return root.toDocument(false);
}

// Returns the list of checkup dates together with the results of one checkup: the one of the
// requested day, or the newest if no day is given.
QByteArray OrcaApi::onlineSpecGet(const OrcaRequest& request) const
{
    const QString name = QStringLiteral("onlinespecgetres");
    QByteArray error;
    const DemoPatient* p = onlinePatient(name, request, false, error);
    if (!p)
        return error;
    const QString effectiveText = request.value(QStringLiteral("EffectiveTime"));
    // An invalid date means "no day requested" in the search below. Unparsable text must therefore
    // leave with E11 first, or it would be answered with the newest checkup.
    QDate effective;
    if (!effectiveText.isEmpty()) {
        effective = parseDay(effectiveText);
        if (!effective.isValid())
            return answer(name, QStringLiteral("E11"), QStringLiteral("実施日が暦日ではありません"), kPatientInfo)
                .toDocument();
    }
    QList<DemoCheckup> checkups;
    // The data comes oldest first, and putting each entry in front turns it round. The search for
    // the default checkup and the cut of the date list both rely on this order.
    for (const DemoCheckup& c : m_data.checkupsOf(p->id)) {
        if (c.date <= m_data.today())
            checkups.prepend(c); // newest first
    }
    const DemoCheckup* detail = nullptr;
    for (const DemoCheckup& c : checkups) {
        // Takes the first fit only. With checkups on 2024-06-01 and 2023-06-01 and no date the
        // first is chosen; with 2023-06-01 requested it is the second. The pointer refers into
        // checkups, which stays unchanged from here on.
        if (!detail && (!effective.isValid() || c.date == effective))
            detail = &c;
    }
    // A patient who has checkups but none on the requested day also gets E50, and then no date
    // list comes with it.
    if (checkups.isEmpty() || !detail)
        return answer(name, QStringLiteral("E50"), QStringLiteral("対象がありませんでした"), kPatientInfo).toDocument();

    OrcaXmlNode root = answer(name, QStringLiteral("000"), kDone, kPatientInfo);
    addPatientInformation(root, *p);
    root.leaf(QStringLiteral("Req_EffectiveTime"), effectiveText);
    OrcaXmlNode& dates = root.addArray(QStringLiteral("EffectiveTime_Information"));
    // Lists the dates whether or not a day was requested, so the client can choose another one; at
    // most the 50 newest are sent.
    for (int i = 0; i < checkups.size() && i < 50; ++i)
        dates.addChild().leaf(QStringLiteral("EffectiveTime"), isoDate(checkups.at(i).date));
    addQualification(root, *p);
    // Without a requested date the newest checkup's results come along with the date list.
    static const QStringList itemOrder = {QStringLiteral("ItemCode"), QStringLiteral("ItemName"),
                                          QStringLiteral("DataType"), QStringLiteral("DataValue"),
                                          QStringLiteral("Unit")};
    OrcaXmlNode& info = root.addArray(QStringLiteral("SpecificHealthCheckupInfo")).addChild();
    info.leaf(QStringLiteral("EffectiveTime"), isoDate(detail->date));
    OrcaXmlNode& items = info.addRecord(QStringLiteral("HealthCheckupResultAndQuestionInfos"))
                             .addArray(QStringLiteral("HealthCheckupResultAndQuestionInfo"));
    // Sends at most the first 200 results, in stored order.
    for (int i = 0; i < detail->items.size() && i < 200; ++i)
        addFields(items.addChild(), detail->items.at(i), itemOrder);
    return root.toDocument();
}
