// SPDX-License-Identifier: MIT
// The demo clinic's patients for the drug-information window, read through the readers the
// window uses, from answers orca-sim writes in ORCA's layout.
#include "druginfo/TainHistory.h"
#include "druginfo/TainPanel.h"
#include "orca/answers/CheckupDates.h"

#include "core/TextRules.h"
#include "net/HttpClient.h"
#include "orca/OrcaRequests.h"

#include "DemoClinicSuite.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QDate kToday = kDemoToday;
const QString kSelf = QStringLiteral("1234567");

class DemoPatientsTest : public DemoClinicSuite {
protected:
    // One online request as the window sends it (one attempt of the zero-fill retry): the
    // body of the request layer with the patient ID filled in.
    HttpResponse online(const QString& path, const QString& body, const QString& id)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = sim().baseUrl() + path;
        request.headers = {{"Content-Type", "application/xml; charset=UTF-8"}};
        request.body = OrcaBodies::forPatient(body, id).toUtf8();
        request.user = QStringLiteral("ormaster");
        request.password = QStringLiteral("demo-api-key");
        return http.send(request).valueOr(HttpResponse{}); // no answer: status 0
    }
    HttpResponse summary(const QString& id) { return online(OrcaPaths::onlineDrugGet, OrcaBodies::drugSummary(), id); }

    HttpClient http;
};

} // namespace

TEST_F(DemoPatientsTest, ManyInstitutions_PrescribersTwoVisitsOnADayCheckups)
{
    const QString id = QStringLiteral("00031");
    TainHistory h;
    ASSERT_TRUE(beginTainHistory(h, id));
    const HttpResponse s = summary(id);
    ASSERT_EQ(s.status, 200);
    // ORCA's order: the prescriber's elements come after the dispenser's.
    ASSERT_TRUE(s.body.contains("<MeTrDiHNm type=\"string\">みどり薬局</MeTrDiHNm>\n<PrlsHCd type=\"string\">"));
    applyDrugSummary(h, ParseOnlineDrugGet01(s.body, kSelf));
    EXPECT_EQ(h.FBirthDate, "1952-07-19");

    QStringList named;
    for (const QString& pair : h.FInstMonthMap)
        addUnlessPresent(named, pair.section(QLatin1Char('|'), 0, 0));
    named.sort();
    QStringList expected = {"こころのクリニック",
                            "さかえ泌尿器科クリニック",
                            "さくら整形外科",
                            "つばさ内科医院",
                            "はなみずき婦人科",
                            "ひかり眼科",
                            "みなと皮膚科クリニック",
                            "みみはな耳鼻咽喉科",
                            "リハビリテーションセンター東",
                            "北診療所",
                            "東都中央病院"};
    expected.sort();
    EXPECT_EQ(named, expected) << "pharmacies and the clinic itself are left out; every prescriber counts";

    h.FMonthList = tainDetailMonths(h.FMonthList, kToday);
    ASSERT_EQ(h.FMonthList.size(), 12);
    for (const QString& month : h.FMonthList) {
        const HttpResponse d = online(OrcaPaths::onlineDrugGet, OrcaBodies::drugDetail(month), id);
        ASSERT_EQ(d.status, 200);
        const DrugDetail detail = ParseOnlineDrugGet02(d.body, month);
        EXPECT_EQ(detail.logLine, "");
        h.FPrescList += detail.prescriptions;
    }
    const HttpResponse c = online(OrcaPaths::onlineSpecGet, OrcaBodies::checkups(), id);
    h.FTkkDates = ParseCheckupResponse(c.body);
    EXPECT_EQ(h.FTkkDates.size(), 2);
    for (const QString& month : medInfoRequestMonths(kToday)) {
        const HttpResponse m = online(OrcaPaths::onlineMedGet, OrcaBodies::medicalInformation(month), id);
        h.FMedInstMonths += ParseOnlineMedGet(m.body, kSelf, h.FMedInstMonths).added;
    }
    // Entries whose record carries no InOut are there as well.
    EXPECT_TRUE(h.FMedInstMonths.contains("みみはな耳鼻咽喉科=2025-04")) << qPrintable(h.FMedInstMonths.join(' '));
    EXPECT_TRUE(h.FMedInstMonths.contains("しらかば歯科医院=2025-05")) << qPrintable(h.FMedInstMonths.join(' '));

    TainPanel panel;
    TainPanelContext context;
    context.selfInstCd = kSelf;
    context.today = kToday;
    ASSERT_TRUE(panel.ShowTainOverview(h, context).ok());
    // Eleven institutions of the drug information, the dental clinic of the medical
    // information, and the checkups.
    EXPECT_EQ(panel.GridInstitution.rowCount(), 1 + 12 + 1);
    EXPECT_TRUE(panel.gridFit.verticalScrollBar);
    EXPECT_EQ(panel.GridInstitution.cell(0, panel.GridInstitution.rowCount() - 1), "特定健診");
    // Two prescriptions of one clinic dispensed on the same day: the second date stands alone.
    const QString sameDay = kToday.addDays(-10).toString(QStringLiteral("yyyy.MM.dd"));
    EXPECT_TRUE(panel.MemoTain.contains(sameDay + "　つばさ内科医院\r\n")) << qPrintable(panel.MemoTain);
    EXPECT_TRUE(panel.MemoTain.contains("日分\r\n" + sameDay + "\r\n")) << qPrintable(panel.MemoTain);
    EXPECT_FALSE(panel.MemoTain.contains("あおば内科クリニック"));
}

TEST_F(DemoPatientsTest, SummaryAnswers_NoSuchPatient_NoData_ServerFailure)
{
    const HttpResponse unknown = summary(QStringLiteral("00032"));
    ASSERT_EQ(unknown.status, 200);
    EXPECT_TRUE(unknown.body.contains("<Api_Result type=\"string\">E10</Api_Result>"));
    EXPECT_FALSE(ParseOnlineDrugGet01(unknown.body, kSelf).FDrug01HasMonth);

    const HttpResponse none = summary(QStringLiteral("00033"));
    ASSERT_EQ(none.status, 200);
    EXPECT_TRUE(none.body.contains("<Api_Result type=\"string\">E50</Api_Result>"));
    const DrugSummary empty = ParseOnlineDrugGet01(none.body, kSelf);
    EXPECT_FALSE(empty.FDrug01HasMonth);
    EXPECT_EQ(empty.FBirthDate, "");

    const HttpResponse failing = summary(QStringLiteral("00034"));
    EXPECT_EQ(failing.status, 500);
    EXPECT_TRUE(failing.body.isEmpty());
    // Only the summary fails; the patient's other requests are answered.
    EXPECT_EQ(online(OrcaPaths::onlineSpecGet, OrcaBodies::checkups(), QStringLiteral("00034")).status, 200);
}
