// SPDX-License-Identifier: MIT
// Opening a patient, and the own-clinic month moves, with one connection and with four against
// orca-sim: whatever fails on the way, the panes, the log (time stamps aside), the files left in
// the installation folder and the requests ORCA receives are the same.
#include "druginfo/PatientPanes.h"
#include "druginfo/ReceptionList.h"

#include "core/ActionSettings.h"
#include "orca/OrcaClient.h"

#include "../pdf/PdfTestFiles.h"
#include "DemoClinicSuite.h"
#include "FixedClock.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// What an action leaves that a user or a log reader sees, and what ORCA was asked.
// Texts are kept as std::string, which the test's messages show readably; the temporary
// installation folder reads "HOME/".
struct Outcome {
    std::string panes;
    std::string log;
    // The installation folder but the log and user.ini; the time of ORCA's answer (its only
    // part that changes from one run to the next) reads "TIME".
    std::map<std::string, std::string> files;
    std::vector<std::string> requests; // method, target and body of each, sorted
    int connections = 0;
    int gathered = 0; // orca-sim's gather rules that held their requests together
    int gatherMissed = 0;
};

QString errorOf(const Result<void>& result)
{
    return result ? QStringLiteral("ok") : QStringLiteral("error: ") + result.error().message;
}

struct Case {
    const char* name;
    QString faults; // orca-sim rules
    // Puts the patient's PDFs into the installation folder (the PDF folder when SAVETXT is blank).
    std::function<void(const TempHome&)> files;
    // The action; gives what it reported.
    std::function<QString(PatientPanes&)> action;
    // What one connection must show, so that the comparison is not between two empty runs.
    std::function<void(const Outcome&)> check;
    // Whether four connections have requests to send side by side (otherwise the work is
    // one chain and keeps one connection).
    bool sideBySide = true;
    // Then the orca-sim rule that holds two of them until both are in flight: by default the
    // two medical-information months, which go out together once the summary is answered.
    QString gather = QStringLiteral("gather onlinemedgetv2 2");
};

void copyPdf(const TempHome& home, const QString& fixture, const QString& name)
{
    ASSERT_TRUE(QFile::copy(pdfFixture(fixture), home.file(name))) << qPrintable(name);
}

void unreadablePdf(const TempHome& home, const QString& name)
{
    ASSERT_TRUE(makeUnreadableFile(home.file(name))) << qPrintable(name);
}

QString open(PatientPanes& panes, const QString& id, const QString& name = QStringLiteral("山田　花子"))
{
    return errorOf(panes.OpenPatient(id, name));
}

int countOf(const Outcome& o, const QString& part)
{
    const std::string wanted = part.toStdString();
    return int(std::count_if(o.requests.begin(), o.requests.end(),
                             [&](const std::string& r) { return r.find(wanted) != std::string::npos; }));
}

bool contains(const std::string& text, const QString& part)
{
    return text.find(part.toStdString()) != std::string::npos;
}

bool startsWith(const std::string& text, const QString& part)
{
    return text.rfind(part.toStdString(), 0) == 0;
}

const QString kCalendar = QStringLiteral("medicalgetv2?class=03");
const QString kDays = QStringLiteral("medicalgetv2?class=0");

class OpeningConnections : public DemoClinicSuite {
protected:
    Outcome run(const Case& c, int connections)
    {
        TempHome home;
        home.writeFile(QStringLiteral("user.ini"),
                       QStringLiteral("[PARAMA]\r\nURL=%1\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\n"
                                      "KIKANCD=1234567\r\nCONNECTIONS=%2\r\n")
                           .arg(sim().baseUrl())
                           .arg(connections)
                           .toUtf8());
        if (c.files)
            c.files(home);
        EXPECT_TRUE(sim().setFaults(c.faults + u'\n' + (connections > 1 && c.sideBySide ? c.gather : QString())));
        EXPECT_TRUE(sim().resetStats());

        Outcome o;
        {
            const ActionSettings settings = ActionSettings::read();
            const ActionScope action(settings);
            OrcaClient orca;
            orca.retryWaitMs = 0;
            RecordingUi ui;
            FixedClock clock{QDateTime(kDemoToday, QTime(9, 0))};
            ReceptionList list{orca, ui, clock};
            PatientPanes panes{orca, list, clock};
            panes.useSettings(settings);

            QString shown = c.action(panes) + u'\n';
            shown += panes.Label1 + u'\t' + panes.Label2 + u'\t' + panes.LabelAge + u'\t' + panes.FTainMonth + u'\n';
            shown += panes.tainReport() + QStringLiteral("==\n") + panes.selfReport() + QStringLiteral("==\n");
            shown += DuplicateHint::report(panes.duplicateHints);
            shown += panes.tain.FDrugLoadOK ? QStringLiteral("loaded\n") : QStringLiteral("not loaded\n");
            QStringList marks;
            for (auto it = list.marks().cache().begin(); it != list.marks().cache().end(); ++it)
                marks << it.key() + u'=' + it.value().Mark;
            marks.sort();
            shown += marks.join(u',') + u'\n';
            for (const RecordingUi::Message& m : ui.messages)
                shown += m.text + u'\n';
            o.panes = shown.replace(home.path(), QStringLiteral("HOME/")).toStdString();
        }

        o.log = home.logMessages().join(u'\n').replace(home.path(), QStringLiteral("HOME/")).toStdString();
        const QDir dir(home.path());
        static const QRegularExpression answerTime(QStringLiteral("\\d\\d:\\d\\d:\\d\\d(?=</Information_Time>)"));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // user.ini differs in CONNECTIONS only.
            if (name != QLatin1String("Log.txt") && name != QLatin1String("user.ini"))
                o.files[name.toStdString()] =
                    QString::fromUtf8(home.readFile(name)).replace(answerTime, QStringLiteral("TIME")).toStdString();
        }
        for (const QJsonValue& v : sim().requests()) {
            const QJsonObject r = v.toObject();
            o.requests.push_back((r.value(QStringLiteral("method")).toString() + u' '
                                  + r.value(QStringLiteral("path")).toString() + u'\n'
                                  + r.value(QStringLiteral("body")).toString())
                                     .toStdString());
        }
        std::sort(o.requests.begin(), o.requests.end());
        const QJsonObject stats = sim().stats();
        o.connections = stats.value(QStringLiteral("connections")).toInt();
        o.gathered = stats.value(QStringLiteral("gathered")).toInt();
        o.gatherMissed = stats.value(QStringLiteral("gather_missed")).toInt();
        return o;
    }

    void TearDown() override { EXPECT_TRUE(sim().setFaults(QString())); }
};

} // namespace

TEST_F(OpeningConnections, EveryFailurePoint_FourConnectionsShowAndSendWhatOneDoes)
{
    const QString yzk = QStringLiteral("YZK_0001_00031X.pdf");
    const QString tkk = QStringLiteral("TKK_0001_00031X.pdf");
    const auto bothPdfs = [&](const TempHome& home) {
        copyPdf(home, QStringLiteral("history_tj_literal.pdf"), yzk);
        copyPdf(home, QStringLiteral("checkup.pdf"), tkk);
    };
    const auto ownClinicShown = [](const Outcome& o) { EXPECT_GE(countOf(o, kCalendar), 1); };

    const QList<Case> cases = {
        {"everything answered, the drug PDF names the patient", QString(), bothPdfs,
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("ok\n")));
             EXPECT_TRUE(contains(o.log, QStringLiteral("PDF患者名一致: ") + yzk));
             EXPECT_TRUE(contains(o.panes, QStringLiteral("loaded\n")));
             ownClinicShown(o);
         }},
        {"the summary has no answer", QStringLiteral("status onlinedruggetv2#>01< 500"), bothPdfs,
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             // Only the summary with its zero-filled IDs, then the own-clinic history.
             EXPECT_EQ(countOf(o, QStringLiteral("onlinedruggetv2")), 3);
             EXPECT_EQ(countOf(o, QStringLiteral("onlinespecgetv2")) + countOf(o, QStringLiteral("onlinemedgetv2")), 0);
             EXPECT_FALSE(contains(o.log, QStringLiteral("PDF")));
             ownClinicShown(o);
         },
         // Nothing follows the summary but its retries; the own clinic goes out beside it.
         true, QStringLiteral("gather * 2")},
        {"detail months fail or cannot be read",
         QStringLiteral("status onlinedruggetv2#>2025-04< 500\nmalformed onlinedruggetv2#>2025-02<"), bothPdfs,
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(contains(o.log, QStringLiteral("ParseOnlineDrugGet02 Error: ")));
             EXPECT_TRUE(
                 contains(o.log, QStringLiteral("IDRetry[0] api01rv2/onlinedruggetv2 PtID=00031 -> ResFile empty")));
             ownClinicShown(o);
         }},
        {"the medical information fails", QStringLiteral("status onlinemedgetv2 500"), bothPdfs,
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_GE(countOf(o, QStringLiteral("onlinemedgetv2")), 2);
             EXPECT_FALSE(contains(o.log, QStringLiteral("MedGet: ")));
             ownClinicShown(o);
         }},
        {"the drug PDF cannot be read: the opening stops before the own clinic", QString(),
         [&](const TempHome& home) { unreadablePdf(home, yzk); },
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("error: ")));
             EXPECT_GE(countOf(o, QStringLiteral("onlinemedgetv2")), 2);
             EXPECT_EQ(countOf(o, QStringLiteral("medicalgetv2")), 0);
         }},
        {"the drug PDF cannot be read but the summary has no answer", QStringLiteral("status onlinedruggetv2#>01< 500"),
         [&](const TempHome& home) { unreadablePdf(home, yzk); },
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("ok\n")));
             ownClinicShown(o);
         },
         false},
        {"the checkup PDF cannot be read and is needed", QString(),
         [](const TempHome& home) { unreadablePdf(home, QStringLiteral("TKK_0001_00033X.pdf")); },
         [](PatientPanes& p) { return open(p, QStringLiteral("00033")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("error: ")));
             EXPECT_EQ(countOf(o, QStringLiteral("medicalgetv2")), 0);
         }},
        {"the checkup PDF cannot be read but ORCA knows the checkups", QString(),
         [&](const TempHome& home) {
             copyPdf(home, QStringLiteral("history_tj_literal.pdf"), yzk);
             unreadablePdf(home, tkk);
         },
         [](PatientPanes& p) { return open(p, QStringLiteral("00031")); },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("ok\n")));
             ownClinicShown(o);
         }},
        {"a search by chart number opens the patient", QString(), bothPdfs,
         [](PatientPanes& p) {
             const PatientPanes::SearchResult r = p.SearchByChartNumber(QStringLiteral("00031"));
             return QStringLiteral("opened=%1 message=%2 error=%3")
                 .arg(r.opened)
                 .arg(r.message ? r.message->text : QString())
                 .arg(r.error ? r.error->message : QString());
         },
         [&](const Outcome& o) {
             EXPECT_TRUE(startsWith(o.panes, QStringLiteral("opened=1 message= error=\n")));
             EXPECT_TRUE(o.files.count("PatientCache.csv"));
             ownClinicShown(o);
         }},
        {"the own-clinic all mode", QString(), nullptr,
         [](PatientPanes& p) {
             const QString opened = open(p, QStringLiteral("00036"), QString());
             p.BtnSelfAllClick();
             return opened;
         },
         [&](const Outcome& o) {
             EXPECT_GE(countOf(o, kCalendar), 25);
             EXPECT_TRUE(contains(o.panes, QStringLiteral("==\n全て\n--\n")));
         }},
        {"a month move that looks back", QString(), nullptr,
         [](PatientPanes& p) {
             const QString opened = open(p, QStringLiteral("00035"), QString());
             p.BtnSelfPrevMonthClick();
             return opened;
         },
         [&](const Outcome& o) {
             EXPECT_TRUE(contains(o.panes, QStringLiteral("==\n2025年03月\n--\n"))) << o.panes;
             EXPECT_GE(countOf(o, kDays), 4);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome one = run(c, 1);
        const Outcome four = run(c, 4);
        c.check(one);
        EXPECT_EQ(one.connections, 1);
        if (c.sideBySide) {
            EXPECT_EQ(four.gathered, 1) << "nothing went side by side";
            EXPECT_EQ(four.gatherMissed, 0);
            EXPECT_GE(four.connections, 2);
        }
        EXPECT_EQ(four.panes, one.panes);
        EXPECT_EQ(four.log, one.log);
        EXPECT_EQ(four.files, one.files);
        EXPECT_EQ(four.requests, one.requests);
    }
}
