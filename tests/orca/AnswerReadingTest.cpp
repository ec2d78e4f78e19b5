// SPDX-License-Identifier: MIT
// Turning transport errors into advice.
#include "orca/OrcaClient.h"

#include <gtest/gtest.h>

TEST(ParseWinHttpErrorCode, OnlyDigitsRightAfterTheFirstParenthesis)
{
    const struct {
        const char* message;
        int code;
    } cases[] = {
        {"データの送信中にエラーが発生しました: (12002) timeout", 12002},
        {"x (12002 x)", 0},
        {"x ( 12002)", 0},
        {"no parentheses 12002", 0},
        {"(abc) then (12002)", 0},
        {"(12175)", 12175},
        {"(12175", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ParseWinHttpErrorCode(QString::fromUtf8(c.message)), c.code);
    }
}

TEST(WinHttpErrorMessage, AdviceByCode)
{
    EXPECT_EQ(
        WinHttpErrorMessage("no code"),
        QStringLiteral(
            "サーバーに接続できませんでした。\r\nURLの綴り、インターネット接続、ファイアウォールの設定を確認してください。"));
    EXPECT_EQ(WinHttpErrorMessage("(12152)"), WinHttpErrorMessage("(12002)"));
    EXPECT_EQ(WinHttpErrorMessage("(12031)"), WinHttpErrorMessage("(12029)"));
    EXPECT_TRUE(
        WinHttpErrorMessage("(12044)").startsWith(QStringLiteral("サーバーからクライアント証明書を要求されましたが")));
    EXPECT_TRUE(
        WinHttpErrorMessage("(12175)").contains(QStringLiteral("\r\n4. セキュリティソフトの暗号化通信スキャン")));
    EXPECT_EQ(WinHttpErrorMessage("(12038)"),
              QStringLiteral(
                  "通信エラーが発生しました(コード 12038)。\r\nURL、ネットワーク接続、証明書を確認してください。"));
}
