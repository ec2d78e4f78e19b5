// SPDX-License-Identifier: MIT
// The connection test of the settings window: one GET with the values on screen.
#pragma once

#include "net/HttpClient.h"

#include <QString>
#include <QtGlobal>

struct SettingValues;

// Owns the window's HTTP client (NetHTTPClient1) and the credentials answered to the
// server's challenge. The values tested are those on screen; nothing is saved here.
class ConnectionTest final {
public:
    struct Outcome {
        // A response arrived (any HTTP status); otherwise `message` holds the transport error.
        bool responded = false;
        int status = 0;
        // What Memo1 shows: the result text, or "エラー: " + message.
        QString memo;
        // The error's message, and the advice for a transport error (CR LF between lines).
        QString message;
        QString advice;

        bool succeeded() const { return responded && status == 200 && message.isEmpty(); }
    };

    ConnectionTest();
    ~ConnectionTest();
    Q_DISABLE_COPY_MOVE(ConnectionTest)

    // The address the test asks: the base URL and the request path, or for on-premises the
    // server's port 8000 over plain HTTP (also when the address is empty).
    static QString addressFor(const SettingValues& values);

    // The test itself: logs, asks, writes "Res.txt" beside the program on status 200.
    // Never throws.
    Outcome ORCALogin(const SettingValues& values, const QString& pstLogID, const QString& pstPass);

    // The result text of a status ("ログイン成功 Code=200", "認証失敗 Code=401", ...).
    static QString resultText(int status);

    // The error box of a transport error with advice; empty when no box is shown.
    static QString adviceBoxText(const Outcome& outcome);

    // The most of an answer body the log takes: a login answer is a few lines, and a page
    // that is not ORCA's should not fill the log.
    static constexpr qsizetype kLoggedBodyLimit = 64 * 1024;

    // The body as its log line shows it: decoded as UTF-8, cut after kLoggedBodyLimit bytes
    // (at a character's start) with the number of bytes left out.
    static QString loggedBody(const QByteArray& body);

    // The full name of "Res.txt".
    static QString resFile();

    HttpClient& NetHTTPClient1() { return m_http; }

private:
    // The credentials answered to the challenge (FAuthUser, FAuthPass) travel in the
    // endpoint of each test.
    HttpClient m_http;
};
