// SPDX-License-Identifier: MIT
// The connection test of the settings window, against loopback servers.
#include "settings/ConnectionTest.h"
#include "settings/TfrmSetting.h"

#include "core/ApiKey.h"
#include "core/Settings.h"

#include "HeldPort.h"
#include "RecordingUi.h"
#include "ScriptedHttpServer.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using Server = ScriptedHttpServer;

namespace {

// Relative, so each test puts its own base in front; a cloud base has to end with a slash, while
// the on-premises form brings "/api/" before it.
const QString kPath = QStringLiteral("api01rv2/patientgetv2?id=00001");
// The non-ASCII name makes a wrong decoding visible: Res.txt is compared byte for byte, the log as
// decoded text.
const QByteArray kBody = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<patientinfores type=\"record\">\n"
                         "<Api_Result type=\"string\">00</Api_Result>\n"
                         "<WholeName type=\"string\">テスト　太郎</WholeName>\n</patientinfores>\n</xmlio2>";
// Holds the CRLF form shown in the message box; the test for a refused connection derives the
// one-line log form from it.
const QString kRefusedAdvice = QStringLiteral(
    "サーバーに接続できませんでした。\r\nネットワーク接続、URL、ファイアウォールの設定を確認してください。");

// Each test gets a fresh home and recorder. The window from open() uses the fixture's ui, and as a
// local of the test body it is destroyed before these members.
class ConnectionTestTest : public ::testing::Test {
protected:
    std::unique_ptr<TfrmSetting> open()
    {
        auto w = std::make_unique<TfrmSetting>(ui);
        w->setEndProgram([] {});
        w->show();
        return w;
    }
    // Fills the window for the cloud form against `base` and presses "接続テスト".
    QString runTest(TfrmSetting& w, const QString& base)
    {
        w.findChild<QRadioButton*>("RadioButton1")->click();
        w.findChild<QLineEdit*>("Edit1")->setText(base);
        // The stray spaces here and in the key are deliberate: the success test expects both
        // values trimmed in the Authorization header, and the user trimmed in the log.
        w.findChild<QLineEdit*>("Edit5")->setText(" ormaster ");
        w.findChild<QLineEdit*>("Edit6")->setText("demo-api-key ");
        // click() calls the handler directly, so the memo can be read on the next line only
        // because the whole test runs before click() returns.
        w.findChild<QPushButton*>("Button3")->click();
        return w.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    }
    static QByteArray basic(const QByteArray& user, const QByteArray& key)
    {
        // The parentheses matter: only "user:key" is encoded, not the scheme. For "u" and "p" this
        // gives "Basic dTpw".
        return "Basic " + (user + ":" + key).toBase64();
    }

    TempHome home;
    RecordingUi ui;
};

} // namespace

TEST_F(ConnectionTestTest, Status200_ShowsSuccess_WritesResTxtAndLog)
{
    Server server;
    server.setFallback(Server::respond(200, kBody));
    auto w = open();
    EXPECT_EQ(runTest(*w, server.baseUrl()), "ログイン成功 Code=200");
    EXPECT_TRUE(ui.messages.isEmpty());

    // The file is a UTF-8 byte order mark followed by the response bytes exactly as the server
    // sent them.
    EXPECT_EQ(home.readFile("Res.txt"), QByteArray("\xEF\xBB\xBF") + kBody);
    const auto requests = server.requests();
    // An ASSERT, because requests[0] below would be out of range if nothing had arrived.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/" + kPath.toUtf8());
    EXPECT_EQ(requests[0].headers.value("authorization"), basic("ormaster", "demo-api-key"));

    const QStringList log = home.logMessages();
    // Four leading entries in fixed order plus at least one for the response body; this also
    // guards the indexing below.
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log[0], "接続テスト URL: " + server.baseUrl() + kPath);
    EXPECT_EQ(log[1], "接続テスト APIユーザー: ormaster");
    // The time varies from run to run, so only the century of the year is checked.
    EXPECT_TRUE(log[2].startsWith("ログイン時間：20")) << log[2].toStdString();
    EXPECT_EQ(log[3], "ログイン成功 Code=200");
    // Joined first, so the check does not depend on which entry holds this line of the body.
    EXPECT_TRUE(log.join("\r\n").contains("<WholeName type=\"string\">テスト　太郎</WholeName>"));
    // Testing changes no setting by itself.
    EXPECT_FALSE(QFile::exists(home.file("user.ini")));
}

TEST_F(ConnectionTestTest, ErrorStatus_ShowsResultText_NoResTxt)
{
    // 401 has its own wording; 400 and 503 stand for the other failures, which share one text and
    // differ in the code.
    const std::pair<int, QString> cases[] = {
        {401, "認証失敗 Code=401"},
        {400, "ログイン失敗 Code=400"},
        {503, "ログイン失敗 Code=503"},
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        // A home for each status, so that a log line or Res.txt left by one case cannot decide the
        // next.
        TempHome caseHome;
        Server server;
        server.setFallback(Server::respond(status, "<error/>"));
        auto w = open();
        EXPECT_EQ(runTest(*w, server.baseUrl()), text);
        EXPECT_FALSE(QFile::exists(caseHome.file("Res.txt")));
        EXPECT_TRUE(caseHome.logMessages().contains(text));
        EXPECT_TRUE(ui.messages.isEmpty());
    }
}

TEST_F(ConnectionTestTest, RefusedConnection_ShowsErrorAndAdviceBox)
{
    // Keeping the port bound for the whole test stops another process from listening there and
    // answering the request.
    const HeldPort closed; // bound, and nobody listens on it
    ASSERT_TRUE(closed.held()) << closed.errorText().toStdString();
    const QString base = closed.url();
    auto w = open();
    const QString memo = runTest(*w, base);
    EXPECT_TRUE(memo.startsWith("エラー: ")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("(12029)")) << memo.toStdString();
    // The error text without its prefix; the box and the log must both repeat exactly this text.
    const QString message = memo.mid(QStringLiteral("エラー: ").size());

    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].kind, Ui::MessageKind::Error);
    EXPECT_EQ(ui.messages[0].buttons, Ui::Buttons::Ok);
    EXPECT_EQ(ui.messages[0].text, "接続できませんでした。\r\n\r\n" + kRefusedAdvice + "\r\n\r\n詳細: " + message);

    QString hint = kRefusedAdvice;
    // A log entry takes one line, so the advice's line break appears there as " / ".
    hint.replace("\r\n", " / ");
    const QStringList log = home.logMessages();
    EXPECT_TRUE(log.contains("Error: " + message)) << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("Hint: " + hint));
    // The login time is logged only once a server has answered.
    EXPECT_FALSE(log.join("\n").contains("ログイン時間"));
    EXPECT_FALSE(QFile::exists(home.file("Res.txt")));
}

TEST_F(ConnectionTestTest, OnPremises_AsksPort8000OfTheAddress)
{
    // The port is fixed by the on-premises URL, so the server may fail to get it; the next line
    // then ends the test with the reason.
    const std::unique_ptr<Server> server = Server::onPremises();
    ASSERT_TRUE(server->listening()) << server->errorText().toStdString();
    const QString address = QString::fromLatin1(server->host());
    server->setFallback(Server::respond(200, kBody));
    auto w = open();
    w->findChild<QRadioButton*>("RadioButton2")->click();
    // A cloud URL left in the window must have no effect once the on-premises button is chosen.
    w->findChild<QLineEdit*>("Edit1")->setText("https://unused.example.jp/api/");
    w->findChild<QLineEdit*>("Edit10")->setText(" " + address + " ");
    w->findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("Memo1")->toPlainText(), "ログイン成功 Code=200");
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests()[0].target, "/api/" + kPath.toUtf8());
    EXPECT_EQ(home.logMessages().value(0), "接続テスト URL: http://" + address + ":8000/api/" + kPath);
}

TEST_F(ConnectionTestTest, ResTxtCannotBeWritten_ShowsTheError)
{
    Server server;
    server.setFallback(Server::respond(200, kBody));
    // A folder blocks the write even for root, whom file permissions would not stop.
    ASSERT_TRUE(QDir(home.path()).mkdir("Res.txt")); // a folder where the file belongs
    auto w = open();
    const QString memo = runTest(*w, server.baseUrl());
    EXPECT_TRUE(memo.startsWith("エラー: ")) << memo.toStdString();
    // A failure after the server's answer is logged under "Unexpected Error: ", unlike the "Error:
    // " of a refused connection.
    EXPECT_TRUE(home.logMessages().contains("Unexpected Error: " + memo.mid(QStringLiteral("エラー: ").size())));
}

TEST(ConnectionTestAddress, OnPremisesWithoutAddress_HasNoHost_AndFails)
{
    TempHome home;
    SettingValues v = SettingValues::defaults();
    v.CHCK = ConnectionKind::OnPremises;
    v.IPADR = "  ";
    EXPECT_EQ(ConnectionTest::addressFor(v), "http://:8000/api/api01rv2/patientgetv2?id=00001");
    ConnectionTest test;
    const ConnectionTest::Outcome outcome = test.ORCALogin(v, "u", "p");
    // The failure comes back in the outcome, with responded false and the error in the memo, so
    // callers need not expect an exception here.
    EXPECT_FALSE(outcome.responded);
    EXPECT_TRUE(outcome.memo.startsWith("エラー: ")) << outcome.memo.toStdString();
}

// The log never stops the test: with a folder in Log.txt's place the test is sent and its result
// shown as usual, the warning under it in Memo1, and no box opens; the next test, with a log
// that takes its lines, shows the result alone.
TEST_F(ConnectionTestTest, UnwritableLog_ResultAsUsual_WarningUnderIt)
{
    Server server;
    server.setFallback(Server::respond(200, kBody));
    ASSERT_TRUE(QDir(home.path()).mkdir("Log.txt"));
    auto w = open();
    // The result stays on the first line and the warning follows after a line break, naming the
    // path and the reason.
    EXPECT_EQ(runTest(*w, server.baseUrl()),
              "ログイン成功 Code=200\nログファイルに書き込めません: " + home.file("Log.txt")
                  + "（理由: 同じ名前のフォルダーがあります）");
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(home.readFile("Res.txt"), QByteArray("\xEF\xBB\xBF") + kBody);

    // rmdir removes only an empty folder, so this also shows that nothing was put inside it.
    ASSERT_TRUE(QDir(home.path()).rmdir("Log.txt"));
    // The same window is used again, so an exact match proves that the earlier result and warning
    // were replaced, not added to.
    EXPECT_EQ(runTest(*w, server.baseUrl()), "ログイン成功 Code=200");
}
