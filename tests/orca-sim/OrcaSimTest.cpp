// SPDX-License-Identifier: MIT
// orca-sim as the clients see it: ORCA's wire layout, result codes, authentication, faults, counters.
#include "OrcaSimProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Starts the simulator as a child process and questions it over HTTP with libcurl, comparing
// status, headers and XML text with what a client of ORCA would read. The body builders write a
// request, send() performs it into an HttpReply, and tagValue() or a text search picks out the
// values to compare. The fixture's tests share one process, so SetUp clears its fault rules and
// counters and gives each test a fresh handle. The tests outside the fixture start the program
// with arguments of their own. The fixed day keeps the fixture's expected dates independent of the
// clock.
const QString kToday = QStringLiteral("2025-06-18");

// `code` tells whether the transfer worked and `status` what the server said, so a reset
// connection and a 503 stay distinguishable. `status` remains 0 when no HTTP response arrived. The
// buffers fill while the transfer runs, so a failed one can still leave part of a body here.
struct HttpReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    QByteArray headers;
};

// Cleaning up an easy handle also closes the connections it keeps alive. The life of a CurlHandle
// therefore decides how long its connection can be reused, which the connection counters depend
// on.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Serves as both the body and the header callback; `user` is the QByteArray to fill. curl may call
// it many times for one answer, so it appends. It must return the number of bytes it was given,
// because curl treats another count as a write error and aborts the transfer.
size_t appendTo(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// The defaults make an authenticated request that the simulator accepts. Empty certificate paths
// leave curl's own settings alone, and `clientKey` is used only when `clientCert` is set.
// `timeoutMs` limits the whole request, so tests with held requests have to raise it.
struct RequestOptions {
    bool auth = true;
    QByteArray key = "demo-api-key";
    QList<QByteArray> headers;
    long timeoutMs = 30000;
    QString caFile;
    QString clientCert;
    QString clientKey;
};

// One request on the given handle (a reused handle keeps its connection alive). A body means
// POST with ORCA's Content-Type; no body means GET.
HttpReply send(CURL* curl, const QString& url, const QByteArray& body = QByteArray(),
               const RequestOptions& options = RequestOptions())
{
    HttpReply reply;
    // Drops the options of the previous request, such as POST, credentials and pointers to an
    // earlier reply, but keeps live connections. Without it a GET after a POST on the same handle
    // would still be a POST.
    curl_easy_reset(curl);
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    // send() also runs in several threads at once, where curl's signal-based time-outs must not be
    // used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // curl passes the status line and header lines here with their line ends, which is why the
    // tests can search for "Name: value\r\n" and so pin a whole value.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const QByteArray userPwd = "ormaster:" + options.key;
    if (options.auth) {
        // With Basic as the only scheme curl sends the credentials at once instead of waiting for
        // a 401, so one send() is one request in the simulator's counters.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERPWD, userPwd.constData());
    }
    const QByteArray ca = options.caFile.toUtf8(), cert = options.clientCert.toUtf8(), key = options.clientKey.toUtf8();
    if (!options.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (!options.clientCert.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLCERT, cert.constData());
        curl_easy_setopt(curl, CURLOPT_SSLKEY, key.constData());
    }
    curl_slist* headers = nullptr;
    if (!body.isEmpty()) {
        // Replaces the form-encoded Content-Type that curl would otherwise put on a POST.
        headers = curl_slist_append(headers, "Content-Type: application/xml; charset=UTF-8");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl keeps only the pointer here and does not copy the data, so `body` has to live until
        // curl_easy_perform returns. The size is given separately, so curl need not look for a
        // terminating zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    for (const QByteArray& h : options.headers)
        headers = curl_slist_append(headers, h.constData());
    // A null list is valid and means no extra headers, as for a plain GET.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // curl does not copy the list either, so it may be freed only after the transfer. The handle
    // still holds the old pointer, which the reset at the start of the next send() discards.
    curl_slist_free_all(headers);
    return reply;
}

// Returns the first match only, as raw text: "&amp;" is not decoded. A missing element and an
// empty one both give an empty string. Since the name must be followed by the type attribute,
// "Api_Result" does not match "Api_Result_Message".
QString tagValue(const QByteArray& body, const QString& name)
{
    const QRegularExpression re(QStringLiteral("<%1 type=\"string\">([^<\\n]*)</%1>").arg(name));
    return re.match(QString::fromUtf8(body)).captured(1);
}

QByteArray acceptBody(const QString& date)
{
    return QStringLiteral(
               "<data>  <acceptlstreq type=\"record\">    <Acceptance_Date type=\"string\">%1</Acceptance_Date>  </acceptlstreq></data>")
        .arg(date)
        .toUtf8();
}

// `api` fills both the opening and the closing tag: "onlinedrugget" gives <onlinedruggetreq>
// twice. The tests send number "01" without a month and "02" with one; without a month the
// MeTrMonth element is still sent, but empty.
QByteArray onlineBody(const QString& api, const QString& number, const QString& id, const QString& month = QString())
{
    return QStringLiteral("<data>  <%1req type=\"record\">    <Request_Number type=\"string\">%2</Request_Number>    "
                          "<Patient_ID type=\"string\">%3</Patient_ID>    <MeTrMonth type=\"string\">%4</MeTrMonth>    "
                          "<InOut type=\"string\"></InOut>  </%1req></data>")
        .arg(api, number, id, month)
        .toUtf8();
}

// `date` is a month such as "2025-06" for class 03 and a full day for classes 01 and 02. The
// calendar test replaces the empty Department_Code element by its exact text, so a change of
// spelling here must be made there too.
QByteArray medicalBody(const QString& id, const QString& date)
{
    return QStringLiteral(
               "<data>  <medicalgetreq type=\"record\">    <Patient_ID type=\"string\">%1</Patient_ID>    "
               "<Perform_Date type=\"string\">%2</Perform_Date>    <Medical_Information type=\"record\">      "
               "<Department_Code type=\"string\"></Department_Code>    </Medical_Information>  </medicalgetreq></data>")
        .arg(id, date)
        .toUtf8();
}

// GoogleTest creates a new fixture object for each test, so m_curl and its connection last for one
// test, while the static simulator lives from SetUpTestSuite to TearDownTestSuite.
class OrcaSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sim = new OrcaSimProcess(QStringLiteral(ORCA_SIM_PATH));
        ASSERT_TRUE(s_sim->start({QStringLiteral("--today"), kToday})) << qPrintable(s_sim->errorText());
    }
    static void TearDownTestSuite()
    {
        delete s_sim;
        s_sim = nullptr;
    }
    // Faults or counts left by the test before would change the next one's results. The control
    // calls used here are not counted themselves, so a test begins with its counters at zero.
    void SetUp() override
    {
        ASSERT_TRUE(s_sim->setFaults(QString()));
        ASSERT_TRUE(s_sim->resetStats());
        m_curl.reset(curl_easy_init());
    }
    // The base URL ends in a slash and already holds the "/api/" prefix, so `path` starts without
    // a slash: "api01rv2/x" is logged as "/api/api01rv2/x".
    QString api(const QString& path) const { return s_sim->baseUrl() + path; }

    static OrcaSimProcess* s_sim;
    CurlHandle m_curl;
};
OrcaSimProcess* OrcaSimTest::s_sim = nullptr;

TEST_F(OrcaSimTest, ReceptionList_IsWrittenInOrcasWireLayout)
{
    const HttpReply r = send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")), acceptBody(kToday));
    ASSERT_EQ(r.code, CURLE_OK);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.headers.contains("Content-Type: application/xml; charset=UTF-8\r\n")) << r.headers.constData();
    // The length is in bytes of the UTF-8 body, not in characters; the Japanese names make the two
    // differ.
    EXPECT_TRUE(r.headers.contains("Content-Length: " + QByteArray::number(r.body.size()) + "\r\n"));

    EXPECT_TRUE(
        r.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<acceptlstres type=\"record\">\n"));
    EXPECT_TRUE(r.body.endsWith("</Acceptlst_Information>\n</acceptlstres>\n</xmlio2>"))
        << "no newline after the last tag";
    EXPECT_FALSE(r.body.contains('\r'));
    // A newline inside a value would leave a piece that does not start with "<" or end with ">". A
    // newline after the last tag would leave an empty piece, which fails as well.
    for (const QByteArray& line : r.body.split('\n')) {
        SCOPED_TRACE(line.constData());
        ASSERT_TRUE(line.startsWith('<') && line.endsWith('>')) << "one element per line, no indentation";
    }
    EXPECT_EQ(tagValue(r.body, QStringLiteral("Api_Result")), QStringLiteral("00"));
    // The patient whose name holds "&" comes escaped, with the U+3000 space kept.
    EXPECT_TRUE(r.body.contains(
        QStringLiteral("<WholeName type=\"string\">テスト&amp;サンプル\u3000花子</WholeName>").toUtf8()));
    // Unbilled receptions carry no Account_Time element at all (empty values are omitted).
    const int receptions = int(r.body.count("<Acceptance_Id type=\"string\">"));
    const int billed = int(r.body.count("<Account_Time type=\"string\">"));
    // Both bounds are needed: if no reception or every reception were billed, the list could not
    // show that Account_Time appears for some and is left out for others.
    EXPECT_GT(billed, 0);
    EXPECT_LT(billed, receptions);
    EXPECT_FALSE(r.body.contains("type=\"string\"></"));
}

TEST_F(OrcaSimTest, UnknownPatient_AnswersResult10WithTheCommonHeadOnly)
{
    const HttpReply r = send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=99999")));
    ASSERT_EQ(r.status, 200);
    QString body = QString::fromUtf8(r.body);
    // Only the time comes from the running clock; the date is fixed by --today. With the time
    // masked, say 09:41:07 to hh:mm:ss, the whole answer can be compared as one text.
    body.replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")), QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(
        body,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<xmlio2>\n"
                       "<patientinfores type=\"record\">\n"
                       "<Information_Date type=\"string\">2025-06-18</Information_Date>\n"
                       "<Information_Time type=\"string\">hh:mm:ss</Information_Time>\n"
                       "<Api_Result type=\"string\">10</Api_Result>\n"
                       "<Api_Result_Message type=\"string\">患者番号に該当する患者が存在しません</Api_Result_Message>\n"
                       "<Reskey type=\"string\">Patient Info</Reskey>\n"
                       "</patientinfores>\n"
                       "</xmlio2>"));
}

// IDs are stored zero-padded to five digits and matched exactly as sent: "12" is no patient,
// which is what makes the client's zero-fill retry necessary.
TEST_F(OrcaSimTest, PatientIds_MatchOnlyAsStoredWithLeadingZeros)
{
    // A null `body` means a GET with the ID appended to `path`; otherwise the function builds the
    // POST body for the ID. The codes are kept per API because they differ in form: "10" and "00"
    // for some, "E10" and "000" for the online ones.
    struct Case {
        QString path;
        std::function<QByteArray(const QString&)> body;
        QString notFound;
        QString found;
    };
    // The first seven characters, "2025-06". The lambda in `cases` captures it by reference, so it
    // has to outlive the list.
    const QString month = kToday.left(7);
    const QList<Case> cases = {
        {QStringLiteral("api01rv2/patientgetv2?id="), nullptr, QStringLiteral("10"), QStringLiteral("00")},
        {QStringLiteral("api01rv2/medicalgetv2?class=03"), [&](const QString& id) { return medicalBody(id, month); },
         QStringLiteral("10"), QStringLiteral("00")},
        {QStringLiteral("api01rv2/onlinedruggetv2"),
         [](const QString& id) { return onlineBody(QStringLiteral("onlinedrugget"), QStringLiteral("01"), id); },
         QStringLiteral("E10"), QStringLiteral("000")},
        {QStringLiteral("api01rv2/onlinemedgetv2"),
         [](const QString& id) { return onlineBody(QStringLiteral("onlinemedget"), QStringLiteral("01"), id); },
         QStringLiteral("E10"), QStringLiteral("000")},
        {QStringLiteral("api01rv2/onlinespecgetv2"),
         [](const QString& id) { return onlineBody(QStringLiteral("onlinespecget"), QStringLiteral("01"), id); },
         QStringLiteral("E10"), QStringLiteral("000")},
    };
    for (const Case& c : cases) {
        // "0012" is included because partial filling must fail too: only the full five digits
        // match.
        for (const QString& id : {QStringLiteral("12"), QStringLiteral("0012"), QStringLiteral("00012")}) {
            SCOPED_TRACE(qPrintable(c.path + QStringLiteral(" id ") + id));
            const HttpReply r =
                c.body ? send(m_curl.get(), api(c.path), c.body(id)) : send(m_curl.get(), api(c.path + id));
            ASSERT_EQ(r.status, 200);
            EXPECT_EQ(tagValue(r.body, QStringLiteral("Api_Result")),
                      id == QLatin1String("00012") ? c.found : c.notFound);
        }
    }
}

TEST_F(OrcaSimTest, DayWithoutReceptions_Result21WithOneFilterOnlyChild)
{
    // Three days back is the demo clinic's closed day.
    const HttpReply r = send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")),
                             acceptBody(QStringLiteral("2025-06-15")));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(tagValue(r.body, QStringLiteral("Api_Result")), QStringLiteral("21"));
    // The answer has one child record even with no receptions, so a client cannot take the number
    // of children as the number of receptions; it has to look for a Patient_ID.
    EXPECT_EQ(r.body.count("<Acceptlst_Information_child type=\"record\">"), 1);
    EXPECT_FALSE(r.body.contains("<Patient_ID"));
    EXPECT_FALSE(r.body.contains("<Acceptance_Id"));
}

TEST_F(OrcaSimTest, ReceptionClasses_SplitBilledAndUnbilled)
{
    // Returns two counts for a class: the receptions, and those among them that carry an
    // Account_Time, which marks them as billed.
    auto count = [&](const QString& cls) {
        const HttpReply r =
            send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=") + cls), acceptBody(kToday));
        return std::make_pair(int(r.body.count("<Acceptance_Id type=\"string\">")),
                              int(r.body.count("<Account_Time type=\"string\">")));
    };
    const auto all = count(QStringLiteral("03"));
    const auto open = count(QStringLiteral("01"));
    const auto billed = count(QStringLiteral("02"));
    // Together the three checks show a split: class 01 holds no billed reception, class 02 holds
    // nothing else, and their sizes add up to class 03.
    EXPECT_EQ(open.second, 0);
    EXPECT_EQ(billed.first, billed.second);
    EXPECT_EQ(open.first + billed.first, all.first);
}

TEST_F(OrcaSimTest, DrugDetail_IsWellFormedXmlWithEscapedValues)
{
    const HttpReply r = send(
        m_curl.get(), api(QStringLiteral("api01rv2/onlinedruggetv2")),
        onlineBody(QStringLiteral("onlinedrugget"), QStringLiteral("02"), QStringLiteral("00002"), kToday.left(7)));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(tagValue(r.body, QStringLiteral("Api_Result")), QStringLiteral("000"));
    EXPECT_TRUE(r.body.contains("&#13;")) << "a carriage return inside a value is escaped, never raw";

    // The nesting the detail reader walks: MeTrMonthInf/_child/DiDateInfs/DiDateInf/_child/DrugInfs/DrugInf/_child.
    QXmlStreamReader xml(r.body);
    // The names of the elements open at this moment, outermost first. Comparing only the end of
    // the joined path leaves the test independent of the elements further out.
    QStringList path;
    QStringList spInst;
    int drugs = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            if (path.join(QLatin1Char('/'))
                    .endsWith(QLatin1String("DiDateInfs/DiDateInf/DiDateInf_child/DrugInfs/DrugInf/DrugInf_child")))
                ++drugs;
            // readElementText() also consumes the closing tag, so the end-element branch does not
            // see it. The name has to be removed here, or it would stay on the path and spoil the
            // later comparisons.
            if (xml.name() == QLatin1String("SpInst"))
                spInst << xml.readElementText(), path.removeLast();
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    // atEnd() is also true after a parse error, so the loop alone does not prove that the document
    // was read to its end.
    ASSERT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_GT(drugs, 0);
    // The reader has decoded the values by now. A raw carriage return would have come back as a
    // newline, as XML normalises line ends, so this match depends on the "&#13;" escape.
    EXPECT_TRUE(spInst.contains(QStringLiteral("一包化\r粉砕不可"))) << qPrintable(spInst.join(QLatin1Char('|')));
    EXPECT_TRUE(spInst.contains(QStringLiteral("入浴後&就寝前 <乾燥部位>")));
}

TEST_F(OrcaSimTest, OwnClinicCalendar_DaysLeadToDepartmentsAndDrugs)
{
    const HttpReply calendar = send(m_curl.get(), api(QStringLiteral("api01rv2/medicalgetv2?class=03")),
                                    medicalBody(QStringLiteral("00012"), kToday.left(7)));
    const QString days = tagValue(calendar.body, QStringLiteral("Perform_Calendar"));
    // One character for each possible day, and 31 of them even for June with its 30 days.
    ASSERT_EQ(days.size(), 31);
    // Turns the position of the first "1" into a day. In "0001..." it is at index 3, so the day is
    // 4 and the date below becomes "2025-06-04". With no "1", indexOf gives -1 and the day 0,
    // which the next check rejects.
    const int day = int(days.indexOf(QLatin1Char('1'))) + 1;
    ASSERT_GT(day, 0);
    const QString date = kToday.left(8) + QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));

    const HttpReply visits = send(m_curl.get(), api(QStringLiteral("api01rv2/medicalgetv2?class=01")),
                                  medicalBody(QStringLiteral("00012"), date));
    const QString department = tagValue(visits.body, QStringLiteral("Department_Code"));
    ASSERT_FALSE(department.isEmpty()) << visits.body.constData();

    // The treatment query takes the department found by the visit query. replace() changes nothing
    // when the text is not found, so the element must be spelled exactly as medicalBody writes it.
    QByteArray body = medicalBody(QStringLiteral("00012"), date);
    body.replace("<Department_Code type=\"string\"></Department_Code>",
                 "<Department_Code type=\"string\">" + department.toUtf8() + "</Department_Code>");
    const HttpReply treatment = send(m_curl.get(), api(QStringLiteral("api01rv2/medicalgetv2?class=02")), body);
    EXPECT_EQ(tagValue(treatment.body, QStringLiteral("Api_Result")), QStringLiteral("00"));
    EXPECT_TRUE(treatment.body.contains("<Medication_info type=\"array\">"));
    EXPECT_TRUE(treatment.body.contains("<Medication_Code type=\"string\">6"));
    EXPECT_TRUE(treatment.body.contains("<Unit_Code_Name type=\"string\">"));
}

// The demo must show every kind of mark in today's list: "◎", "T", "◎T" and none.
TEST_F(OrcaSimTest, TodaysReceptions_CoverEveryMarkCase)
{
    const HttpReply list = send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")), acceptBody(kToday));
    const QRegularExpression idLine(QStringLiteral("<Patient_ID type=\"string\">(\\d+)</Patient_ID>"));
    QSet<QString> marks;
    // Works out a mark for each reception from the simulator's answers. A patient with two
    // receptions is simply asked twice, and the set keeps one copy of the mark.
    for (auto it = idLine.globalMatch(QString::fromUtf8(list.body)); it.hasNext();) {
        const QString id = it.next().captured(1);
        const HttpReply drug = send(m_curl.get(), api(QStringLiteral("api01rv2/onlinedruggetv2")),
                                    onlineBody(QStringLiteral("onlinedrugget"), QStringLiteral("01"), id));
        bool other = drug.body.contains("<MeTrMonth type=\"string\">");
        // The second query is needed only when the drug answer lists no month, since either source
        // is enough for "◎".
        if (!other) {
            const HttpReply med = send(m_curl.get(), api(QStringLiteral("api01rv2/onlinemedgetv2")),
                                       onlineBody(QStringLiteral("onlinemedget"), QStringLiteral("01"), id));
            const QRegularExpression code(QStringLiteral("<MeTrDiHCd type=\"string\">(\\d+)</MeTrDiHCd>"));
            for (auto c = code.globalMatch(QString::fromUtf8(med.body)); c.hasNext();) {
                const QString inst = c.next().captured(1);
                // An institution counts only if its code does not end in "1234567" and its third
                // digit is not 4. "1311234567" fails the first condition and "1340000001" the
                // second, while "1310000001" passes both. Reading the third digit relies on codes
                // of at least three digits.
                if (!inst.endsWith(QLatin1String("1234567")) && inst.at(2) != QLatin1Char('4'))
                    other = true;
            }
        }
        const HttpReply checkups = send(m_curl.get(), api(QStringLiteral("api01rv2/onlinespecgetv2")),
                                        onlineBody(QStringLiteral("onlinespecget"), QStringLiteral("01"), id));
        const bool checkup = checkups.body.contains("<EffectiveTime type=\"string\">");
        marks.insert(QString(other ? QStringLiteral("◎") : QString()) + (checkup ? QStringLiteral("T") : QString()));
    }
    // The loop can build only these four strings, so the comparison fails exactly when one of the
    // cases is absent from today's list.
    EXPECT_EQ(marks, (QSet<QString>{QString(), QStringLiteral("◎"), QStringLiteral("T"), QStringLiteral("◎T")}));
}

TEST_F(OrcaSimTest, MissingOrWrongCredentials_Answer401WithBasicChallengeAndNoBody)
{
    RequestOptions none;
    none.auth = false;
    RequestOptions wrong;
    wrong.key = "not-the-key";
    // Both variants use the same handle. The reset in send() ensures that no credentials from an
    // earlier request go out with the next one.
    for (const RequestOptions& options : {none, wrong}) {
        const HttpReply r =
            send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")), acceptBody(kToday), options);
        EXPECT_EQ(r.status, 401);
        EXPECT_TRUE(r.headers.contains("WWW-Authenticate: Basic realm=\"orca-sim\"\r\n")) << r.headers.constData();
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(OrcaSimTest, UnknownPath_Answers404WithoutBody)
{
    // The second address names an existing API but under the root, without "/api/", so the prefix
    // has to be part of the match.
    for (const QString& url : {api(QStringLiteral("api01rv2/nosuchapi")),
                               s_sim->rootUrl() + QStringLiteral("api01rv2/acceptlstv2?class=03")}) {
        SCOPED_TRACE(qPrintable(url));
        const HttpReply r = send(m_curl.get(), url, acceptBody(kToday));
        EXPECT_EQ(r.status, 404);
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(OrcaSimTest, KeepAlive_CountsOneConnectionForManyRequests)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001"))).status, 200);
    QJsonObject stats = s_sim->stats();
    EXPECT_EQ(stats.value(QStringLiteral("connections")).toInt(), 1);
    EXPECT_EQ(stats.value(QStringLiteral("requests")).toInt(), 5);
    // Paths are counted with their query string, so the same API with another ID has a separate
    // entry.
    EXPECT_EQ(stats.value(QStringLiteral("paths"))
                  .toObject()
                  .value(QStringLiteral("/api/api01rv2/patientgetv2?id=00001"))
                  .toInt(),
              5);

    // "Connection: close", as the client sends on its retries, ends the connection after each
    // answer: the first goes over the open connection, the next two need new ones.
    RequestOptions closing;
    closing.headers = {"Connection: close"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")), acceptBody(kToday), closing)
                      .status,
                  200);
    stats = s_sim->stats();
    // The counter adds up accepted connections, including closed ones: one from the first five
    // requests, on which the first closing request also travels, and two new ones for the others.
    EXPECT_EQ(stats.value(QStringLiteral("connections")).toInt(), 1 + 2);
    EXPECT_EQ(stats.value(QStringLiteral("requests")).toInt(), 8);

    const QJsonObject last = s_sim->lastRequest();
    EXPECT_EQ(last.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(last.value(QStringLiteral("path")).toString(), QStringLiteral("/api/api01rv2/acceptlstv2?class=03"));
    const QJsonObject headers = last.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("Connection")).toString(), QStringLiteral("close"));
    EXPECT_EQ(headers.value(QStringLiteral("Content-Type")).toString(),
              QStringLiteral("application/xml; charset=UTF-8"));
    EXPECT_EQ(last.value(QStringLiteral("body")).toString().toUtf8(), acceptBody(kToday));
    // 5 GETs and 3 POSTs. The stats and last-request calls in between are not recorded.
    EXPECT_EQ(s_sim->requests().size(), 8);
}

TEST_F(OrcaSimTest, GatherRule_HoldsUntilCountAreInFlight_InFlightAndOpenCountTheMostAtOnce)
{
    // Order of the values: highest number in flight, highest number of open connections, accepted
    // connections, gathers completed, gathers missed. A missing field reads as -1 instead of 0, so
    // it cannot pass for an untouched counter.
    const auto counts = [] {
        const QJsonObject stats = s_sim->stats();
        return std::array<int, 5>{stats.value(QStringLiteral("max_in_flight")).toInt(-1),
                                  stats.value(QStringLiteral("max_open_connections")).toInt(-1),
                                  stats.value(QStringLiteral("connections")).toInt(-1),
                                  stats.value(QStringLiteral("gathered")).toInt(-1),
                                  stats.value(QStringLiteral("gather_missed")).toInt(-1)};
    };
    // Control calls alone: nothing in flight, no connection counted as open.
    EXPECT_EQ(counts(), (std::array<int, 5>{0, 0, 0, 0, 0}));

    // Three clients side by side, each on its own kept-alive connection, two requests each: the
    // first three are held until all of them are in, the later ones pass the spent rule.
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("gather patientgetv2 3")));
    // The rules come back as text, with a newline at the end though none was sent.
    EXPECT_EQ(s_sim->control("GET", QStringLiteral("__sim/faults")).body, "gather patientgetv2 3\n");
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int c = 0; c < 3; ++c)
        clients.emplace_back([this, &answered] {
            // A curl handle must not be used by two threads at the same time, and a handle of its
            // own also gives each client its own connection.
            CurlHandle curl(curl_easy_init());
            RequestOptions patient;
            patient.timeoutMs = 120000;
            for (int i = 0; i < 2; ++i)
                answered +=
                    send(curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001")), QByteArray(), patient)
                        .status
                    == 200;
        });
    // The threads write to `answered` and borrow the fixture, so they must end before the total is
    // read: 3 clients with 2 requests each give 6.
    for (std::thread& t : clients)
        t.join();
    ASSERT_EQ(answered, 6);
    // Three requests were held together on three connections. Six requests over three connections
    // also show that both requests of a client used the same one, and the single gather shows that
    // the second round was not held.
    EXPECT_EQ(counts(), (std::array<int, 5>{3, 3, 3, 1, 0}));
    // Spent: a request alone is answered without waiting for company.
    EXPECT_EQ(send(CurlHandle(curl_easy_init()).get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001"))).status,
              200);
    EXPECT_EQ(counts()[3], 1);
    EXPECT_EQ(counts()[4], 0);

    // One client: one request at a time, and the retries' "Connection: close" each end their
    // connection before the next one opens, so one is open at a time though three were accepted.
    ASSERT_TRUE(s_sim->setFaults(QString()));
    ASSERT_TRUE(s_sim->resetStats());
    RequestOptions closing;
    closing.headers = {"Connection: close"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001")), QByteArray(), closing).status,
            200);
    EXPECT_EQ(counts(), (std::array<int, 5>{1, 1, 3, 0, 0}));

    // A connection reset by a fault is no longer open when the client reconnects.
    ASSERT_TRUE(s_sim->resetStats());
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("reset patientgetv2 1")));
    // The result is ignored because this is the request the rule resets. If the dead connection
    // still counted as open, the reconnect below would raise the highest count to 2.
    send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001")));
    EXPECT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001"))).status, 200);
    EXPECT_EQ(counts()[1], 1);

    // The reset starts the highest counts afresh.
    ASSERT_TRUE(s_sim->resetStats());
    EXPECT_EQ(counts(), (std::array<int, 5>{0, 0, 0, 0, 0}));
}

TEST_F(OrcaSimTest, GatherRule_ThatCannotGather_LetsItsRequestGoAndCountsAMiss)
{
    const QString url = api(QStringLiteral("api01rv2/patientgetv2?id=00001"));
    const auto gathering = [] {
        const QJsonObject stats = s_sim->stats();
        return std::array<int, 2>{stats.value(QStringLiteral("gathered")).toInt(-1),
                                  stats.value(QStringLiteral("gather_missed")).toInt(-1)};
    };

    // A request alone never makes two: its short guard runs out, it is answered, the rule is spent.
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("gather patientgetv2 2 200")));
    EXPECT_EQ(s_sim->control("GET", QStringLiteral("__sim/faults")).body, "gather patientgetv2 2 200\n");
    EXPECT_EQ(send(m_curl.get(), url).status, 200);
    EXPECT_EQ(gathering(), (std::array<int, 2>{0, 1}));
    // Sent again to show that the miss used up the rule: a rule still in force would hold this
    // request too and count a second miss.
    EXPECT_EQ(send(m_curl.get(), url).status, 200);
    EXPECT_EQ(gathering(), (std::array<int, 2>{0, 1}));

    // Replacing the rules lets a held request go at once: its guard is far beyond the client's
    // time-out, so only the replacement can bring its answer.
    ASSERT_TRUE(s_sim->resetStats());
    // The guard is 600000 ms, ten minutes, against a client time-out of 60 seconds.
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("gather patientgetv2 2 600000")));
    std::atomic<long> status{-1};
    std::thread client([&] {
        CurlHandle curl(curl_easy_init());
        RequestOptions patient;
        patient.timeoutMs = 60000;
        status = send(curl.get(), url, QByteArray(), patient).status;
    });
    // The reset above set this counter to 0, so a 1 means the client's request has reached the
    // simulator. It is a highest value, so it cannot drop back between two polls.
    const auto held = [] { return s_sim->stats().value(QStringLiteral("max_in_flight")).toInt() == 1; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(held()) << "the request never reached the simulator";
    // Must come after the request is seen as held, or it could arrive when there is no rule left
    // and no miss would be counted. It must also come before join(), which otherwise would wait
    // for the client's time-out.
    ASSERT_TRUE(s_sim->setFaults(QString()));
    client.join();
    EXPECT_EQ(status, 200);
    // Letting the held request go counts as a miss, because two never came together.
    EXPECT_EQ(gathering(), (std::array<int, 2>{0, 1}));
}

TEST_F(OrcaSimTest, StatusRule_HitsOnlyTheNthMatchingRequest)
{
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("status patientgetv2 503 2\n")));
    const QString url = api(QStringLiteral("api01rv2/patientgetv2?id=00001"));
    // A request to another API must not advance the rule's count. If it did, the next patient
    // request would be the second one and get the 503.
    EXPECT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/acceptlstv2?class=03")), acceptBody(kToday)).status, 200);
    EXPECT_EQ(send(m_curl.get(), url).status, 200);
    const HttpReply second = send(m_curl.get(), url);
    EXPECT_EQ(second.status, 503);
    EXPECT_TRUE(second.body.isEmpty());
    EXPECT_EQ(send(m_curl.get(), url).status, 200);
}

TEST_F(OrcaSimTest, RuleWithBodyPart_HitsOnlyRequestsWhoseBodyHoldsIt)
{
    // One month's detail fails whatever order the months arrive in; n counts only that month's.
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("status onlinedruggetv2#>2025-04< 500 2\n")));
    const QString url = api(QStringLiteral("api01rv2/onlinedruggetv2"));
    const auto detail = [](const QString& month) {
        return onlineBody(QStringLiteral("onlinedrugget"), QStringLiteral("02"), QStringLiteral("00031"), month);
    };
    // Traced through: May does not match, the first April request counts as 1, March does not
    // match, and the second April request counts as 2 and gets the 500. The third is past the
    // rule.
    EXPECT_EQ(send(m_curl.get(), url, detail(QStringLiteral("2025-05"))).status, 200);
    EXPECT_EQ(send(m_curl.get(), url, detail(QStringLiteral("2025-04"))).status, 200);
    EXPECT_EQ(send(m_curl.get(), url, detail(QStringLiteral("2025-03"))).status, 200);
    EXPECT_EQ(send(m_curl.get(), url, detail(QStringLiteral("2025-04"))).status, 500);
    EXPECT_EQ(send(m_curl.get(), url, detail(QStringLiteral("2025-04"))).status, 200);
    EXPECT_EQ(s_sim->control("GET", QStringLiteral("__sim/faults")).body, "status onlinedruggetv2#>2025-04< 500 2\n");
}

TEST_F(OrcaSimTest, TransportFaults_ReachTheClientAsTransportErrors)
{
    struct Case {
        QString rule;
        // A list, because curl may report a reset either as a receive error or as an empty reply.
        // A truncated answer is a partial file: fewer bytes arrive than Content-Length announced.
        QList<CURLcode> expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("reset patientgetv2 1"), {CURLE_RECV_ERROR, CURLE_GOT_NOTHING}},
        {QStringLiteral("truncate patientgetv2"), {CURLE_PARTIAL_FILE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.rule));
        ASSERT_TRUE(s_sim->setFaults(c.rule));
        const HttpReply r = send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001")));
        EXPECT_TRUE(c.expected.contains(r.code)) << curl_easy_strerror(r.code);
    }
    // After a reset the next request gets a fresh connection and a whole answer.
    ASSERT_TRUE(s_sim->setFaults(QString()));
    EXPECT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001"))).status, 200);
}

TEST_F(OrcaSimTest, MalformedRule_Answers200WithXmlNoReaderAccepts)
{
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("malformed onlinedruggetv2")));
    const HttpReply r = send(
        m_curl.get(), api(QStringLiteral("api01rv2/onlinedruggetv2")),
        onlineBody(QStringLiteral("onlinedrugget"), QStringLiteral("02"), QStringLiteral("00002"), kToday.left(7)));
    ASSERT_EQ(r.status, 200);
    QXmlStreamReader xml(r.body);
    // The status gives no hint of the fault, so a client notices it only by parsing. The loop ends
    // at the error, since atEnd() is then true.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_TRUE(xml.hasError());
}

TEST_F(OrcaSimTest, DelayRule_OutlastsAShortClientTimeout)
{
    // The answer is held for 1000 ms and the client gives up after 200 ms, which leaves a wide
    // margin on a slow machine.
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("delay patientgetv2 1000 1")));
    RequestOptions impatient;
    impatient.timeoutMs = 200;
    EXPECT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001")), QByteArray(), impatient).code,
              CURLE_OPERATION_TIMEDOUT);
}

TEST_F(OrcaSimTest, BadRules_AreRefusedAndLeaveTheOldOnes)
{
    ASSERT_TRUE(s_sim->setFaults(QStringLiteral("status patientgetv2 500")));
    // Among the refused forms are an unknown word, a missing or non-numeric status, a request
    // number or gather count of 0, an empty body part, a body part without an API, and a surplus
    // word.
    for (const QString& bad :
         {QStringLiteral("explode patientgetv2"), QStringLiteral("status patientgetv2"),
          QStringLiteral("status patientgetv2 abc"), QStringLiteral("reset patientgetv2 0"),
          QStringLiteral("handshake patientgetv2"), QStringLiteral("demandcert * x"),
          QStringLiteral("status patientgetv2# 500"), QStringLiteral("status #>00001< 500"),
          QStringLiteral("gather patientgetv2"), QStringLiteral("gather patientgetv2 0"),
          QStringLiteral("gather patientgetv2 2 x"), QStringLiteral("gather patientgetv2 2 60000 1")}) {
        SCOPED_TRACE(qPrintable(bad));
        // Uses the control call directly because the HTTP status, 400, is what matters here.
        EXPECT_EQ(s_sim->control("POST", QStringLiteral("__sim/faults"), bad.toUtf8()).status, 400);
    }
    // The first rule has no request number and still answers with its 500, so none of the refused
    // texts replaced or cleared it.
    EXPECT_EQ(send(m_curl.get(), api(QStringLiteral("api01rv2/patientgetv2?id=00001"))).status, 500);
}

TEST(OrcaSimControlFile, IsReadAgainBeforeEveryRequest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file does not exist yet when the simulator starts. Start-up and the first request must
    // work without it.
    const QString faults = dir.filePath(QStringLiteral("faults.txt"));
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    ASSERT_TRUE(sim.start(
        {QStringLiteral("--faults"), faults, QStringLiteral("--fault"), QStringLiteral("status acceptlstv2 502")}))
        << qPrintable(sim.errorText());
    CurlHandle curl(curl_easy_init());
    const QString url = sim.baseUrl() + QStringLiteral("api01rv2/patientgetv2?id=00001");
    EXPECT_EQ(send(curl.get(), url).status, 200);

    QFile file(faults);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both rules count the same requests. The first request matches number 1 and gets 500. The
    // second rule has counted that one as well, so the next request is its number 2 and gets 404.
    // The request sent before the file existed is not counted.
    file.write("# the next two patient queries fail\nstatus patientgetv2 500 1\nstatus patientgetv2 404 2\n");
    // Closing writes out the buffered text. Without it the next request could find the file still
    // empty.
    file.close();
    EXPECT_EQ(send(curl.get(), url).status, 500);
    EXPECT_EQ(send(curl.get(), url).status, 404);
    EXPECT_EQ(send(curl.get(), url).status, 200);
    // The rule from the command line is still in force beside the file's.
    EXPECT_EQ(
        send(curl.get(), sim.baseUrl() + QStringLiteral("api01rv2/acceptlstv2?class=03"), acceptBody(kToday)).status,
        502);
}

TEST(OrcaSimStart, RefusesAddressesBeyondLoopbackAndBadArguments)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--host"), QStringLiteral("0.0.0.0")},
                                    QStringList{QStringLiteral("--host"), QStringLiteral("192.168.1.10")},
                                    QStringList{QStringLiteral("--today"), QStringLiteral("2025-02-30")},
                                    QStringList{QStringLiteral("--fault"), QStringLiteral("status x")}}) {
        SCOPED_TRACE(qPrintable(args.join(QLatin1Char(' '))));
        QProcess process;
        // Port 0 lets the system choose a free port, so a port already in use cannot be the reason
        // for the exit.
        process.start(QStringLiteral(ORCA_SIM_PATH), args + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
        // A simulator that accepted the arguments would go on serving, and this wait would fail
        // after ten seconds.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

TEST(OrcaSimStart, ReadyFileNamesTheEphemeralPort)
{
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    ASSERT_TRUE(sim.start({QStringLiteral("--ready-file"), ready})) << qPrintable(sim.errorText());
    EXPECT_GT(sim.port(), 0);
    EXPECT_NE(sim.port(), 8000);
    QFile file(ready);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds this one line and nothing else, and its port has to agree with the one the
    // process object reports.
    EXPECT_EQ(file.readAll(), QStringLiteral("orca-sim listening on 127.0.0.1:%1\n").arg(sim.port()).toUtf8());
}

// The cloud form: https with a test certificate, and with --client-ca a handshake without a
// client certificate of that CA is refused.
TEST(OrcaSimTls, DemandsAClientCertificateWhenGivenItsCa)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int made = QProcess::execute(QStringLiteral("bash"), {QStringLiteral(ORCA_SIM_CERT_SCRIPT), dir.path()});
    ASSERT_EQ(made, 0) << "make-test-certs.sh failed (needs the openssl command)";
    // The server's certificate comes from the test root; the client's ("another service")
    // from a CA of its own, which the simulator is told to demand.
    const QString ca = dir.filePath(QStringLiteral("root-ca.pem"));
    const QString clientCa = dir.filePath(QStringLiteral("other-ca.pem"));
    const QString cert = dir.filePath(QStringLiteral("other.pem"));
    const QString key = dir.filePath(QStringLiteral("other.key"));

    OrcaSimProcess sim(QStringLiteral(ORCA_SIM_PATH));
    sim.setTls(ca, cert, key);
    ASSERT_TRUE(sim.start({QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("server.key")),
                           QStringLiteral("--client-ca"), clientCa}))
        << qPrintable(sim.errorText());
    ASSERT_TRUE(sim.baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));
    const QString url = sim.baseUrl() + QStringLiteral("api01rv2/patientgetv2?id=00001");

    RequestOptions withoutCert;
    // The client trusts the server's root, so the refusal below comes from the absent client
    // certificate and not from an unknown server.
    withoutCert.caFile = ca;
    CurlHandle refused(curl_easy_init());
    const HttpReply r1 = send(refused.get(), url, QByteArray(), withoutCert);
    // No particular code is expected: depending on the TLS version, the refusal shows up during
    // the handshake or only at the first read after it. Status 0 confirms that no HTTP answer came
    // through.
    EXPECT_NE(r1.code, CURLE_OK);
    EXPECT_EQ(r1.status, 0);

    RequestOptions withCert = withoutCert;
    withCert.clientCert = cert;
    withCert.clientKey = key;
    CurlHandle accepted(curl_easy_init());
    const HttpReply r2 = send(accepted.get(), url, QByteArray(), withCert);
    ASSERT_EQ(r2.code, CURLE_OK) << curl_easy_strerror(r2.code);
    EXPECT_EQ(r2.status, 200);
    EXPECT_EQ(tagValue(r2.body, QStringLiteral("Api_Result")), QStringLiteral("00"));
    // A second request reuses the TLS connection.
    ASSERT_TRUE(sim.resetStats());
    EXPECT_EQ(send(accepted.get(), url, QByteArray(), withCert).status, 200);
    EXPECT_EQ(send(accepted.get(), url, QByteArray(), withCert).status, 200);
    // The connection was opened before the counters were reset, so 0 newly accepted connections
    // means that both requests travelled over it.
    EXPECT_EQ(sim.stats().value(QStringLiteral("connections")).toInt(), 0);
}

} // namespace
