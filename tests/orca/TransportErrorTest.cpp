// SPDX-License-Identifier: MIT
// The Windows HTTP error number of a libcurl failure, and the advice that number gets.
#include "net/CurlLibrary.h"
#include "net/HttpClient.h"
#include "orca/OrcaClient.h"

#include <curl/curl.h>

#include <cerrno>

#include <gtest/gtest.h>

// Checks how transport failures become Windows HTTP error numbers, what advice those numbers give,
// and how libcurl is loaded at run time. A libcurl result and the socket's errno go in and a
// number comes out; a second mapping also takes in what the TLS handshake showed and may overrule
// the first. A failure to load the library is reported as the same kind of error, with number
// 12004, so it goes through the same advice. The cases sit in tables, and the trace set for each
// row names it when an expectation fails.
TEST(WinHttpErrorForCurl, EachResultGetsItsNumberAndAdvice)
{
    const QString connectAdvice = QStringLiteral("サーバーに接続できませんでした。\r\nネットワーク接続、URL、");
    const QString noAnswerAdvice = QStringLiteral("サーバーから応答がありませんでした。");
    const QString tlsAdvice = QStringLiteral("暗号化通信(TLS)の確立に失敗しました。");
    const struct {
        CURLcode code;
        // Zero stands for no socket error. The value matters for send and receive failures:
        // CURLE_RECV_ERROR gives 12030 with 0 and 12031 with ECONNRESET. CURLE_FILESIZE_EXCEEDED
        // stays 12004 even with ECONNRESET, so the libcurl result is judged before errno.
        long osErrno;
        int number;
        // Compared as a prefix, so a row may stop before the advice ends. The CURLE_OK row leaves
        // it empty because its number is 0 and no advice is looked up.
        QString adviceStart;
    } cases[] = {
        {CURLE_OK, 0, 0, {}},
        {CURLE_OPERATION_TIMEDOUT, 0, 12002, noAnswerAdvice},
        {CURLE_URL_MALFORMAT, 0, 12005, QStringLiteral("通信エラーが発生しました(コード 12005)。")},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 12007, QStringLiteral("URLのサーバー名を解決できませんでした。")},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, 12007, QStringLiteral("URLのサーバー名を解決できませんでした。")},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, 12029, connectAdvice},
        {CURLE_SEND_ERROR, 0, 12030, connectAdvice},
        {CURLE_RECV_ERROR, 0, 12030, connectAdvice},
        {CURLE_PARTIAL_FILE, 0, 12030, connectAdvice},
        {CURLE_RECV_ERROR, ECONNRESET, 12031, connectAdvice},
        {CURLE_SEND_ERROR, EPIPE, 12031, connectAdvice},
        {CURLE_PEER_FAILED_VERIFICATION, 0, 12045, QStringLiteral("サーバー証明書の発行元を検証できませんでした。")},
        {CURLE_SSL_INVALIDCERTSTATUS, 0, 12057, QStringLiteral("サーバー証明書の失効確認ができませんでした。")},
        {CURLE_GOT_NOTHING, 0, 12152, noAnswerAdvice},
        {CURLE_WEIRD_SERVER_REPLY, 0, 12152, noAnswerAdvice},
        {CURLE_SSL_CONNECT_ERROR, 0, 12175, tlsAdvice},
        {CURLE_SSL_CERTPROBLEM, 0, 12175, tlsAdvice},
        {CURLE_SSL_CIPHER, 0, 12175, tlsAdvice},
        // Failures that are not the connection's: the general advice with the number, no retry.
        {CURLE_OUT_OF_MEMORY, 0, 12004,
         QStringLiteral(
             "通信エラーが発生しました(コード 12004)。\r\nURL、ネットワーク接続、証明書を確認してください。")},
        {CURLE_WRITE_ERROR, 0, 12004, QStringLiteral("通信エラーが発生しました(コード 12004)。")},
        {CURLE_BAD_CONTENT_ENCODING, 0, 12004, QStringLiteral("通信エラーが発生しました(コード 12004)。")},
        {CURLE_TOO_MANY_REDIRECTS, 0, 12004, QStringLiteral("通信エラーが発生しました(コード 12004)。")},
        {CURLE_FILESIZE_EXCEEDED, ECONNRESET, 12004, QStringLiteral("通信エラーが発生しました(コード 12004)。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        const int number = winHttpErrorForCurl(c.code, c.osErrno);
        EXPECT_EQ(number, c.number);
        // Zero means there was no failure, so there is no error to ask advice for.
        if (number != 0) {
            // The number stands both in the error's code and in brackets in its message, as in a
            // real transport message, so the two cannot disagree.
            const Error error{ErrorKind::Transport, number,
                              QStringLiteral("データの受信中にエラーが発生しました: (%1) x").arg(number)};
            EXPECT_TRUE(WinHttpErrorMessage(error).startsWith(c.adviceStart))
                << WinHttpErrorMessage(error).toStdString();
        }
    }
}

// A server's fatal alert after it asked for a client certificate is a refusal whatever libcurl
// calls the failure; without the alert the libcurl result decides, also after the request.
TEST(WinHttpErrorForRefusal, AlertAfterTheCertificateRequestDecides)
{
    const struct {
        const char* name;
        CURLcode code;
        long osErrno;
        // The flags are filled by position: the server asked for a certificate, one was presented,
        // an alert arrived. Changing the order of the members would silently change what the rows
        // mean.
        HandshakeRefusal seen;
        int number;
    } cases[] = {
        {"none presented, refused in the handshake", CURLE_SSL_CONNECT_ERROR, 0, {true, false, true}, 12044},
        {"none presented, refusal read after it", CURLE_RECV_ERROR, 0, {true, false, true}, 12044},
        {"none presented, refusal behind a reset", CURLE_SEND_ERROR, EPIPE, {true, false, true}, 12044},
        {"presented, refused in the handshake", CURLE_SSL_CONNECT_ERROR, 0, {true, true, true}, 12175},
        {"presented, refusal read after it", CURLE_RECV_ERROR, 0, {true, true, true}, 12175},
        {"presented, refusal behind a reset", CURLE_SEND_ERROR, ECONNRESET, {true, true, true}, 12175},
        {"asked, none presented, time-out", CURLE_OPERATION_TIMEDOUT, 0, {true, false, false}, 12002},
        {"asked, none presented, reset", CURLE_RECV_ERROR, ECONNRESET, {true, false, false}, 12031},
        {"presented, time-out", CURLE_OPERATION_TIMEDOUT, 0, {true, true, false}, 12002},
        {"not asked, alert", CURLE_SSL_CONNECT_ERROR, 0, {false, false, true}, 12175},
        {"not asked, reset", CURLE_RECV_ERROR, ECONNRESET, {false, false, false}, 12031},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a request and an alert both seen, the result and errno drop out: CURLE_SEND_ERROR
        // with EPIPE gives 12044 without a certificate and 12175 with one, where the plain mapping
        // gives 12031. If either flag is missing, the plain number must come through, such as
        // 12002 for a time-out.
        EXPECT_EQ(winHttpErrorForRefusal(c.code, c.osErrno, c.seen), c.number);
    }
}

// libcurl comes with the first request. A library that is missing, or is not libcurl, is an
// internal error that names it (the general advice, no retry), never a crash.
TEST(CurlLibrary, LoadsOnceAndNamesWhatIsMissing)
{
    const Result<const CurlFunctions*> loaded = curlFunctions();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message.toStdString();
    // Compares the pointers, not the contents: a second call has to hand back the same table
    // instead of loading the library again.
    EXPECT_EQ(*loaded, *curlFunctions());
    // Calls through the loaded table and compares with the libcurl this test is linked to, which
    // shows that the pointer leads to the right function and not merely to some address.
    EXPECT_STREQ((*loaded)->easyStrerror(CURLE_COULDNT_CONNECT), curl_easy_strerror(CURLE_COULDNT_CONNECT));

    const struct {
        const char* fileName;
        // A prefix again: the first row ends at the opening bracket, because the reason that
        // follows is not fixed here.
        QString messageStart;
    } cases[] = {
        {"libtolvane-no-such-curl.so.4",
         QStringLiteral("HTTP クライアントを初期化できませんでした: (12004) 通信ライブラリ "
                        "libtolvane-no-such-curl.so.4 を読み込めませんでした（")},
        // zlib is there but has none of libcurl's functions.
        {"libz.so.1",
         QStringLiteral("HTTP クライアントを初期化できませんでした: (12004) 通信ライブラリ libz.so.1 "
                        "に curl_global_init がありません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The loader is called directly because curlFunctions() takes no file name and has already
        // succeeded above.
        const Result<CurlFunctions> failed = loadCurlFunctions(c.fileName);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().kind, ErrorKind::Transport);
        EXPECT_EQ(failed.error().code, 12004);
        EXPECT_TRUE(failed.error().message.startsWith(c.messageStart)) << failed.error().message.toStdString();
        // The load error must get the general advice, as the other 12004 failures do, and not the
        // advice to check the connection that 12029 to 12031 give.
        EXPECT_TRUE(
            WinHttpErrorMessage(failed.error()).startsWith(QStringLiteral("通信エラーが発生しました(コード 12004)。")));
    }
}
