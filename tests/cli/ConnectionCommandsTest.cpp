// SPDX-License-Identifier: MIT
// test-connection of the command line, against loopback servers.
#include "cli/ConnectionCommands.h"

#include "core/ApiKey.h"
#include "core/Settings.h"

#include "CommandRun.h"
#include "HeldPort.h"
#include "ScriptedHttpServer.h"
#include "TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using Server = ScriptedHttpServer;

namespace {

// Each case below answers with this same body, so a difference in outcome can come only from the
// HTTP status.
const QByteArray kBody = "<xmlio2><Api_Result type=\"string\">00</Api_Result></xmlio2>";

CommandRun testConnection()
{
    return capture([](QTextStream& out, QTextStream& err) { return runTestConnection(out, err); });
}

} // namespace

TEST(ConnectionCommands, UsesSavedSettings_ExitZeroOnlyOn200)
{
    // The settings and the key are written with the temporary home in place, and the command is
    // given nothing but its two streams, so the URL, user and key it uses must come from what was
    // saved.
    TempHome home;
    Server server;
    ASSERT_TRUE(WriteIniValue("COKBN", "CHCK", "1").ok());
    ASSERT_TRUE(WriteIniValue("PARAMA", "URL", server.baseUrl()).ok());
    ASSERT_TRUE(WriteIniValue("PARAMA", "APIUSER", "ormaster").ok());
    ASSERT_TRUE(WriteApiKey("demo-api-key").ok());

    struct Case {
        int status;
        int exitCode;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {200, 0, "ログイン成功 Code=200\n", ""},
        {401, 1, "", "認証失敗 Code=401\n"},
        {500, 1, "", "ログイン失敗 Code=500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The 200 case runs first. Without this removal its Res.txt would still be there for 401
        // and 500, and the existence check at the end of the loop would fail for them.
        QFile::remove(home.file("Res.txt"));
        server.setFallback(Server::respond(c.status, kBody));
        const CommandRun run = testConnection();
        EXPECT_EQ(run.status, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(QFile::exists(home.file("Res.txt")), c.status == 200);
    }
    // The key is sent decrypted, as the window would answer the challenge.
    EXPECT_EQ(server.requests().value(0).headers.value("authorization"),
              "Basic " + QByteArray("ormaster:demo-api-key").toBase64());
    EXPECT_TRUE(home.logMessages().contains("接続テスト APIユーザー: ormaster"));
}

TEST(ConnectionCommands, Refused_PrintsErrorThenAdvice_ExitOne)
{
    TempHome home;
    // Keeping the port bound for the whole test stops another process from taking it and
    // answering.
    const HeldPort closed; // bound, and nobody listens on it
    ASSERT_TRUE(closed.held()) << closed.errorText().toStdString();
    ASSERT_TRUE(WriteIniValue("PARAMA", "URL", closed.url()).ok());
    const CommandRun run = testConnection();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const QStringList lines = run.err.split('\n');
    // Three lines that each end in a line feed split into four pieces, the last one empty. The
    // size is asserted first because the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("エラー: ") && lines[0].contains("(12029)")) << run.err.toStdString();
    EXPECT_EQ(lines[1] + "\n" + lines[2],
              "サーバーに接続できませんでした。\nネットワーク接続、URL、ファイアウォールの設定を確認してください。");
    EXPECT_EQ(lines[3], "");
}
