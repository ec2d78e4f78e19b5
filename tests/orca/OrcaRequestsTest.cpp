// SPDX-License-Identifier: MIT
// The typed requests: the path, method and body each sends, and the answer it hands back.
#include "orca/OrcaRequests.h"

#include "OrcaClientFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using Server = ScriptedHttpServer;

namespace {

// Adds nothing to the shared fixture; the class gives these tests a suite name of their own. The
// tests call the request functions on the fixture's client, then read what the scripted server
// received and what was saved in the temporary home.
class OrcaRequestsTest : public OrcaClientTest { };

} // namespace

TEST_F(OrcaRequestsTest, EachRequest_PathMethodAndBodyOnTheWire)
{
    // Every request in the table gets this same answer. It holds no Api_Result code, and each case
    // below must come through with exactly one request.
    server.setFallback(Server::respond(200, "<x/>"));
    // Only a fragment of the body, searched for as it stands, so the four spaces between the
    // elements count too. %1 tells the summary (01) from the detail (02), which share one path.
    const QString online =
        QStringLiteral("<Request_Number type=\"string\">%1</Request_Number>    "
                       "<Patient_ID type=\"string\">%2</Patient_ID>    <MeTrMonth type=\"string\">%3</MeTrMonth>");
    // This one is the whole body and is compared for equality, so any change of spacing in the
    // template fails the test. The three requests that use it differ in the class number of the
    // URL and in which fields are filled.
    const QString medical =
        QStringLiteral("<data>  <medicalgetreq type=\"record\">    <Patient_ID type=\"string\">%1</Patient_ID>"
                       "    <Perform_Date type=\"string\">%2</Perform_Date>    <Medical_Information "
                       "type=\"record\">      <Department_Code type=\"string\">%3</Department_Code>    "
                       "</Medical_Information>  </medicalgetreq></data>");
    const struct {
        const char* name;
        // Held as a callable so that building the table sends nothing; the request goes out when
        // the loop calls it, after the earlier requests were counted.
        std::function<Result<OrcaAnswer>()> send;
        QByteArray target;
        QByteArray method;
        QString body; // the whole body, or a part of it for the online APIs
    } cases[] = {
        {"reception list", [&] { return requestReceptionList(client, QDate(2024, 4, 30)); },
         "/api01rv2/acceptlstv2?class=03", "POST",
         "<data>  <acceptlstreq type=\"record\">    <Acceptance_Date type=\"string\">2024-04-30</Acceptance_Date>"
         "  </acceptlstreq></data>"},
        {"drug summary", [&] { return requestDrugSummary(client, " 12 "); }, "/api01rv2/onlinedruggetv2", "POST",
         online.arg("01", "12", "")},
        {"drug detail", [&] { return requestDrugDetail(client, "12", "2024-05"); }, "/api01rv2/onlinedruggetv2", "POST",
         online.arg("02", "12", "2024-05")},
        {"medical information, latest", [&] { return requestMedicalInformation(client, "12"); },
         "/api01rv2/onlinemedgetv2", "POST", online.arg("01", "12", "")},
        {"medical information of a month", [&] { return requestMedicalInformation(client, "12", "2023-12"); },
         "/api01rv2/onlinemedgetv2", "POST", online.arg("01", "12", "2023-12")},
        {"checkups", [&] { return requestCheckups(client, "12"); }, "/api01rv2/onlinespecgetv2", "POST",
         "<Request_Number type=\"string\">01</Request_Number>    <Patient_ID type=\"string\">12</Patient_ID>    "
         "<EffectiveTime type=\"string\"></EffectiveTime>"},
        {"patient", [&] { return requestPatient(client, "1 2"); }, "/api01rv2/patientgetv2?id=1%202", "GET", ""},
        {"calendar", [&] { return requestMedicalCalendar(client, " 12<a> ", "2024-05"); },
         "/api01rv2/medicalgetv2?class=03", "POST", medical.arg("12&lt;a&gt;", "2024-05", "")},
        {"departments of a day", [&] { return requestMedicalDepartments(client, " 12<a> ", "2024-05-07"); },
         "/api01rv2/medicalgetv2?class=01", "POST", medical.arg("12&lt;a&gt;", "2024-05-07", "")},
        {"treatment of a day", [&] { return requestMedicalTreatment(client, " 12<a> ", "2024-05-07", "0<1>"); },
         "/api01rv2/medicalgetv2?class=02", "POST", medical.arg("12&lt;a&gt;", "2024-05-07", "0&lt;1&gt;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps the requests of all cases, so each case is measured against the count
        // before it.
        const qsizetype before = server.requests().size();
        const Result<OrcaAnswer> answer = c.send();
        ASSERT_TRUE(answer.ok());
        // Kept in a local because the reference taken below points into this list. The size check
        // has to come first: it guarantees that a last element exists and belongs to this case.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const ScriptedHttpServer::Request& sent = requests.last();
        EXPECT_EQ(sent.target, c.target);
        EXPECT_EQ(sent.method, c.method);
        // GET is checked on its own because its expected text is empty, and a search for an empty
        // text succeeds in any body. Of the rest, an expected text that begins with <data> must
        // match entirely, the others only have to occur.
        if (c.method == "GET")
            EXPECT_EQ(sent.body, QByteArray());
        else if (c.body.startsWith("<data>"))
            EXPECT_EQ(QString::fromUtf8(sent.body), c.body);
        else
            EXPECT_TRUE(QString::fromUtf8(sent.body).contains(c.body)) << sent.body.toStdString();
    }
}

TEST_F(OrcaRequestsTest, AnswerCarriesTheTextSavedInItsFile_AfterTheZeroFillRetry)
{
    const QByteArray found =
        QStringLiteral("<Api_Result type=\"string\">000</Api_Result>\n<Name>薬　太郎</Name>").toUtf8();
    // The two answers are used in order: E10 makes the client ask a second time, and 000 is the
    // result it hands back.
    server.script({Server::respond(200, "<Api_Result type=\"string\">E10</Api_Result>"), Server::respond(200, found)});
    const Result<OrcaAnswer> answer = requestCheckups(client, "12");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(answer->text, found);
    // The file is named after the path, with the slash turned into an underscore.
    EXPECT_EQ(answer->file, home.file("Res_api01rv2_onlinespecgetv2.txt"));
    // The saved file begins with a UTF-8 byte order mark that the answer's text does not have, so
    // the two differ by those three bytes.
    EXPECT_EQ(home.readFile(QFileInfo(answer->file).fileName()), "\xEF\xBB\xBF" + found);
}

TEST_F(OrcaRequestsTest, FailedRequest_ErrorCarriesTheStatus)
{
    // A fallback rather than a script, so the outcome does not depend on how many requests are
    // sent.
    server.setFallback(Server::respond(503, "busy"));
    const Result<OrcaAnswer> answer = requestReceptionList(client, QDate(2024, 4, 30));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, 503);
}

TEST(OrcaBodies, CalendarLeavesIdToRetry_DayRequestsCarryTrimmedEscapedId)
{
    // The builder takes no patient ID: XXXXX stays in the text and is replaced on sending, as the
    // calendar case above shows with its escaped ID on the wire.
    const QString calendar = OrcaBodies::medicalCalendar("2024-05");
    EXPECT_TRUE(calendar.contains("<Patient_ID type=\"string\">XXXXX</Patient_ID>"));
    EXPECT_TRUE(calendar.contains("<Perform_Date type=\"string\">2024-05</Perform_Date>"));

    const QString day = OrcaBodies::medicalDay(" 12<a> ", "2024-05-07", "01");
    EXPECT_TRUE(day.contains("<Patient_ID type=\"string\">12&lt;a&gt;</Patient_ID>")) << qPrintable(day);
    EXPECT_TRUE(day.contains("<Perform_Date type=\"string\">2024-05-07</Perform_Date>"));
    EXPECT_TRUE(day.contains("<Department_Code type=\"string\">01</Department_Code>"));
    // Without a department the element stays in the body, only empty; the request for the
    // departments of a day sends it that way.
    EXPECT_TRUE(
        OrcaBodies::medicalDay("12", "2024-05-07", "").contains("<Department_Code type=\"string\"></Department_Code>"));
}

// A value is put where its own placeholder stood in the template: text that looks like a
// later placeholder (a patient ID typed as "YYYY-MM") stays where it was put.
TEST(OrcaBodies, ValueLookingLikeAPlaceholder_FillsNothingElse)
{
    // Were the values filled in one after another over the whole text, the date could land in the
    // ID typed here. The checks need both: the ID unchanged and the date in its own element.
    const QString day = OrcaBodies::medicalDay("YYYY-MM", "2024-05-07", "RR");
    EXPECT_TRUE(day.contains("<Patient_ID type=\"string\">YYYY-MM</Patient_ID>")) << qPrintable(day);
    EXPECT_TRUE(day.contains("<Perform_Date type=\"string\">2024-05-07</Perform_Date>")) << qPrintable(day);
    EXPECT_TRUE(day.contains("<Department_Code type=\"string\">RR</Department_Code>")) << qPrintable(day);
}
