// SPDX-License-Identifier: MIT
// The connection test of the settings window: one GET with the values on screen.
#include "ConnectionTest.h"

#include "SettingValues.h"
#include "core/ActionSettings.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"
#include "platform/AtomicFile.h"

namespace {

QString errorText(const std::exception& e)
{
    if (const auto* thrown = dynamic_cast<const ErrorException*>(&e))
        return thrown->error.message;
    return QString::fromUtf8(e.what());
}

// The endpoint of the values on screen, without credentials.
OrcaEndpoint endpointOf(const SettingValues& values)
{
    return OrcaEndpoint::forConnectionTest(values.CHCK, values.URL, values.IPADR);
}

} // namespace

ConnectionTest::ConnectionTest() = default;
ConnectionTest::~ConnectionTest() = default;

QString ConnectionTest::addressFor(const SettingValues& values)
{
    return endpointOf(values).url(values.API);
}

QString ConnectionTest::resultText(int status)
{
    if (status == 200)
        return QStringLiteral("ログイン成功 Code=200");
    // 401 is ORCA refusing the user and key; any other status (400 too) a failed login.
    if (status == 401)
        return QStringLiteral("認証失敗 Code=401");
    return QStringLiteral("ログイン失敗 Code=") + QString::number(status);
}

QString ConnectionTest::adviceBoxText(const Outcome& outcome)
{
    if (outcome.responded || outcome.advice.isEmpty())
        return {};
    return QStringLiteral("接続できませんでした。\r\n\r\n") + outcome.advice + QStringLiteral("\r\n")
        + QStringLiteral("\r\n") + QStringLiteral("詳細: ") + outcome.message;
}

QString ConnectionTest::loggedBody(const QByteArray& body)
{
    if (body.size() <= kLoggedBodyLimit)
        return QString::fromUtf8(body);
    qsizetype cut = kLoggedBodyLimit;
    // Back to the first byte of a UTF-8 sequence, so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(body.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(body.left(cut))
        + QStringLiteral("…（以下 %1 バイトはログに記録しません）").arg(body.size() - cut);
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
    // The test is an action of its own: the stored settings it needs (the CA file, the log)
    // are read once. The user and key tested are those on screen, not the stored ones.
    const ActionSettings settings = ActionSettings::readWithoutApiKey();
    const ActionScope action(settings);
    try {
        OrcaEndpoint endpoint = endpointOf(values);
        // NetHTTPClient1AuthEvent: the server's challenge is answered with these.
        endpoint.setCredentials(pstLogID, pstPass);
        // A clinic with a private CA names it here, as for every other request.
        endpoint.setCaFile(settings.caFile);
        // NetHTTPClient1NeedClientCertificate: the store's candidates go through the choice.
        endpoint.setClientCertificateProvider(makeClientCertificateProvider());
        endpoint.prepare(m_http);

        WriteLog(QStringLiteral("接続テスト URL: ") + endpoint.loggedUrl(values.API));
        WriteLog(QStringLiteral("接続テスト APIユーザー: ") + endpoint.user());
        Result<HttpResponse> answered = m_http.send(endpoint.request(values.API));
        if (!answered) {
            const Error& failure = answered.error();
            outcome.message = failure.message;
            outcome.advice = WinHttpErrorMessage(failure);
            outcome.memo = QStringLiteral("エラー: ") + outcome.message;
            WriteLog(QStringLiteral("Error: ") + outcome.message);
            WriteLog(HintLine(failure));
            return outcome;
        }
        response = std::move(answered).value();
    } catch (const std::exception& e) {
        outcome.message = errorText(e);
        outcome.memo = QStringLiteral("エラー: ") + outcome.message;
        return outcome;
    }

    outcome.responded = true;
    outcome.status = response.status;
    const auto fail = [&outcome](const QString& message) {
        outcome.message = message;
        outcome.memo = QStringLiteral("エラー: ") + outcome.message;
        WriteLog(QStringLiteral("Unexpected Error: ") + outcome.message);
    };
    try {
        WriteLog(QStringLiteral("ログイン時間：") + NowText());
        const QString result = resultText(response.status);
        const QString body = QString::fromUtf8(response.body);
        WriteLog(result);
        WriteLog(loggedBody(response.body));
        outcome.memo = result;
        if (response.status == 200) {
            const Result<void> written = writeFileAtomically(resFile(), utf8WithBom(body), Durability::Transient);
            if (!written)
                fail(written.error().message);
        }
    } catch (const std::exception& e) {
        fail(errorText(e));
    }
    return outcome;
}
