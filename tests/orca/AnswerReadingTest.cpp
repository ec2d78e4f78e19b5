// SPDX-License-Identifier: MIT
// Turning transport errors into advice.
#include "orca/OrcaClient.h"

#include <gtest/gtest.h>

namespace {

Error transport(int code, const QString& message = QString())
{
    return Error{ErrorKind::Transport, code, message};
}

} // namespace

// The advice follows the error's number; the message is never read for one.
TEST(WinHttpErrorMessage, NumberComesFromTheErrorNeverFromItsText)
{
    EXPECT_EQ(WinHttpErrorMessage(transport(12044, QStringLiteral("データの受信中にエラーが発生しました: (12002) x"))),
              WinHttpErrorMessage(transport(12044)));
    EXPECT_NE(WinHttpErrorMessage(transport(12044)), WinHttpErrorMessage(transport(12002)));
    // Only a transport failure has a Windows HTTP number: an HTTP status is no such number.
    EXPECT_EQ(WinHttpErrorMessage(Error{ErrorKind::HttpStatus, 12002, QStringLiteral("(12002)")}),
              WinHttpErrorMessage(transport(0)));
    EXPECT_EQ(
        HintLine(transport(12002)),
        QStringLiteral("Hint: サーバーから応答がありませんでした。 / ネットワーク接続と接続先URLを確認してください。"));
}

TEST(WinHttpErrorMessage, AdviceByCode)
{
    EXPECT_EQ(
        WinHttpErrorMessage(transport(0)),
        QStringLiteral(
            "サーバーに接続できませんでした。\r\nURLの綴り、インターネット接続、ファイアウォールの設定を確認してください。"));
    EXPECT_EQ(WinHttpErrorMessage(transport(12152)), WinHttpErrorMessage(transport(12002)));
    EXPECT_EQ(WinHttpErrorMessage(transport(12031)), WinHttpErrorMessage(transport(12029)));
    EXPECT_TRUE(WinHttpErrorMessage(transport(12044))
                    .startsWith(QStringLiteral("サーバーからクライアント証明書を要求されましたが")));
    EXPECT_TRUE(WinHttpErrorMessage(transport(12175))
                    .contains(QStringLiteral("\r\n4. セキュリティソフトの暗号化通信スキャン")));
    EXPECT_EQ(WinHttpErrorMessage(transport(12038)),
              QStringLiteral(
                  "通信エラーが発生しました(コード 12038)。\r\nURL、ネットワーク接続、証明書を確認してください。"));
}
