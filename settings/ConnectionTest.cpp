// SPDX-License-Identifier: MIT
// The connection test of the settings window: one GET with the values on screen.
#include "ConnectionTest.h"

#include "SettingValues.h"
#include "platform/AtomicFile.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"

namespace {

QString errorText(const std::exception& e)
{
    if (const auto* file = dynamic_cast<const FileError*>(&e))
        return file->text();
    return QString::fromUtf8(e.what());
}

} // namespace

ConnectionTest::ConnectionTest() = default;
ConnectionTest::~ConnectionTest() = default;

QString ConnectionTest::addressFor(const SettingValues& values)
{
    if (values.RadioButton2)
        return QStringLiteral("http://") + trimText(values.Edit10) + QStringLiteral(":8000/api/") + values.Edit8;
    return values.Edit1 + values.Edit8;
}

QString ConnectionTest::resultText(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("ログイン成功 Code=200");
    case 400:
        return QStringLiteral("ログイン失敗 Code=400");
    case 401:
        return QStringLiteral("認証失敗 Code=401");
    default:
        return QStringLiteral("ログイン失敗 Code=") + QString::number(status);
    }
}

QString ConnectionTest::adviceBoxText(const Outcome& outcome)
{
    if (outcome.responded || outcome.advice.isEmpty())
        return {};
    return QStringLiteral("接続できませんでした。\r\n\r\n") + outcome.advice + QStringLiteral("\r\n")
        + QStringLiteral("\r\n") + QStringLiteral("詳細: ") + outcome.message;
}

QString ConnectionTest::resFile()
{
    return installFolder() + QStringLiteral("Res.txt");
}

ConnectionTest::Outcome ConnectionTest::ORCALogin(const SettingValues& values, const QString& pstLogID,
                                                  const QString& pstPass)
{
    Outcome outcome;
    HttpResponse response;
    try {
        const QString address = addressFor(values);
        if (!values.RadioButton2)
            LimitToTls12And13(m_http);
        // A clinic with a private CA names it here, as for every other request.
        m_http.setExtraCaFile(trimText(ReadIniValue(QStringLiteral("PARAMA"), QStringLiteral("CAFILE"), QString())));

        FAuthUser = trimText(pstLogID);
        FAuthPass = trimText(pstPass);
        // NetHTTPClient1NeedClientCertificate: the store's candidates go through the choice.
        m_http.setClientCertificateProvider(makeClientCertificateProvider());

        logLine(QStringLiteral("接続テスト URL: ") + withoutUserInfo(address));
        logLine(QStringLiteral("接続テスト APIユーザー: ") + FAuthUser);

        HttpRequest request;
        request.method = "GET";
        request.url = address;
        // NetHTTPClient1AuthEvent: the server's challenge is answered with these.
        request.user = FAuthUser;
        request.password = FAuthPass;
        response = m_http.send(request);

        if (!response.transportOk) {
            outcome.message = response.errorMessage;
            outcome.advice = WinHttpErrorMessage(outcome.message);
            outcome.memo = QStringLiteral("エラー: ") + outcome.message;
            logLine(QStringLiteral("Error: ") + outcome.message);
            logLine(HintLine(outcome.message));
            return outcome;
        }
    } catch (const std::exception& e) {
        outcome.message = errorText(e);
        outcome.memo = QStringLiteral("エラー: ") + outcome.message;
        return outcome;
    }

    outcome.responded = true;
    outcome.status = response.status;
    try {
        logLine(QStringLiteral("ログイン時間：") + NowText());
        const QString result = resultText(response.status);
        const QString body = QString::fromUtf8(response.body);
        logLine(result);
        logLine(body);
        outcome.memo = result;
        if (response.status == 200) {
            const Result<void> written = writeFileAtomically(resFile(), utf8WithBom(body), Durability::Transient);
            if (!written)
                throw FileError(written.error().message);
        }
    } catch (const std::exception& e) {
        outcome.message = errorText(e);
        outcome.memo = QStringLiteral("エラー: ") + outcome.message;
        try {
            logLine(QStringLiteral("Unexpected Error: ") + outcome.message);
        } catch (const std::exception&) {
            // The log itself failed: Memo1 still shows the error.
        }
    }
    return outcome;
}
