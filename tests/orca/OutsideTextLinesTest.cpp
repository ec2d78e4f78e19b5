// SPDX-License-Identifier: MIT
// Outside text (ORCA's values, a server's words) with line breaks and TABs in it: one log call
// stays one log line, and one patient stays one record of the command line, the control
// characters written visibly in the same form in both.
#include "cli/ReceptionCommand.h"

#include "core/DeferredOutput.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "core/TextRules.h"

#include "FixedClock.h"
#include "RawHttpServer.h"
#include "RecordingUi.h"
#include "TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

TEST(VisibleControls, ControlCharactersAreWrittenAsBackslashSequences)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
        {QStringLiteral("id\tname"), QStringLiteral("id\\tname")},
        {QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1B[31mred")},
        {QString(QChar(0)) + QStringLiteral("z"), QStringLiteral("\\x00z")},
        {QStringLiteral("del\x7f"), QStringLiteral("del\\x7F")},
        {QStringLiteral("next\u0085line"), QStringLiteral("next\\x85line")},
        {QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a\\u2028b\\u2029c")},
        // Nothing else changes: Japanese text, the full-width space, a Windows path.
        {QStringLiteral("山田　太郎"), QStringLiteral("山田　太郎")},
        {QStringLiteral("C:\\Tolvane\\Log.txt"), QStringLiteral("C:\\Tolvane\\Log.txt")},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(visibleControls(text), shown);
    }
    EXPECT_EQ(recordLine({QStringLiteral("1"), QStringLiteral("a\tb"), QString(), QStringLiteral("c\r\n")}),
              QStringLiteral("1\ta\\tb\t\tc\\r\\n"));
}

TEST(VisibleControls, OneLogCallIsOneLine_WrittenAtOnceOrHeldAndPlayedBack)
{
    TempHome home;
    const QString log = home.file(QStringLiteral("Log.txt"));
    // A value that tries to end its line and write one of its own with a time stamp.
    const QString forged = QStringLiteral("ResponseCode=200\r\n2024/03/07 9:05:02 API: forged\n\tmore");
    WriteLog(log, forged);
    WriteLog(log, forged);
    DeferredOutput held;
    {
        const DeferredOutputScope scope(held);
        WriteLog(log, forged);
        WriteLog(log, forged);
    }
    held.playBack();

    const QByteArray shown = " ResponseCode=200\\r\\n2024/03/07 9:05:02 API: forged\\n\\tmore\r";
    const QList<QByteArray> lines = home.readFile(QStringLiteral("Log.txt")).split('\n');
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString(); // four lines, then nothing
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines.at(i).endsWith(shown)) << lines.at(i).toStdString();
    EXPECT_EQ(lines.at(4), QByteArray());

    // The updater's line keeps the bare CR that is its own; the versions in it are outside text.
    QFile::remove(log);
    WriteLogAroundCr(log, QStringLiteral("Setup.exeが最新でないためダウンロード実施"),
                     QStringLiteral("最新のSetup.exeバージョン=1.0\r\n2024/03/07 9:05:02 forged"));
    EXPECT_TRUE(home.readFile(QStringLiteral("Log.txt"))
                    .endsWith(QStringLiteral(" Setup.exeが最新でないためダウンロード実施\r"
                                             "最新のSetup.exeバージョン=1.0\\r\\n2024/03/07 9:05:02 forged\r\n")
                                  .toUtf8()));
}

namespace {

// A day's reception list whose one patient has a name with a line break and TABs in it (ORCA
// sends them as character references, which the answer reading decodes).
bool receptionWithForgedName(int fd, const QByteArray& target)
{
    if (target.contains("acceptlstv2")) {
        const QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n"
                                "  <acceptlstres type=\"record\">\n"
                                "    <Api_Result type=\"string\">00</Api_Result>\n"
                                "    <Acceptlst_Information type=\"array\">\n"
                                "      <Acceptlst_Information_child type=\"record\">\n"
                                "        <Acceptance_Id type=\"string\">1</Acceptance_Id>\n"
                                "        <Patient_Information type=\"record\">\n"
                                "          <Patient_ID type=\"string\">00012</Patient_ID>\n"
                                "          <WholeName type=\"string\">山田&#13;&#10;2&#9;99999&#9;偽</WholeName>\n"
                                "        </Patient_Information>\n"
                                "      </Acceptlst_Information_child>\n"
                                "    </Acceptlst_Information>\n"
                                "  </acceptlstres>\n</xmlio2>\n";
        return RawHttpServer::sendAll(fd, RawHttpServer::answer(200, list));
    }
    // The mark requests: no data for this patient.
    return RawHttpServer::sendAll(
        fd, RawHttpServer::answer(200, "<data>\n  <Api_Result type=\"string\">E10</Api_Result>\n</data>\n"));
}

} // namespace

TEST(VisibleControls, APatientIsOneRecordOfTheCommandLine)
{
    TempHome home;
    RawHttpServer server(&receptionWithForgedName);
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("PARAMA"), QStringLiteral("URL"), server.baseUrl()).ok());
    ASSERT_TRUE(WriteIniValue(QStringLiteral("COKBN"), QStringLiteral("CHCK"), QStringLiteral("2")).ok());

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    RecordingUi ui;
    const FixedClock clock(QDateTime(QDate(2025, 6, 18), QTime(9, 0)));
    const int status =
        runReception({QStringLiteral("--date"), QStringLiteral("2025-06-18")}, outStream, errStream, ui, clock);
    outStream.flush();
    errStream.flush();
    ASSERT_EQ(status, 0) << err.toStdString();

    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << out.toStdString();
    const QStringList fields = lines.first().split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 4) << lines.first().toStdString();
    EXPECT_EQ(fields.at(0), QStringLiteral("1"));
    EXPECT_EQ(fields.at(1), QStringLiteral("00012"));
    EXPECT_EQ(fields.at(2), QStringLiteral("山田\\r\\n2\\t99999\\t偽"));
}
