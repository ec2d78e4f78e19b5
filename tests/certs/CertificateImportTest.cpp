// SPDX-License-Identifier: MIT
// The import of the settings window's button and of the command line.
#include "settings/CertificateImport.h"
#include "cli/CertificateCommands.h"

#include "platform/CertStore.h"

#include "TempHome.h"
#include "TestCertificates.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Answers the file dialog and the password prompt as scripted and records what was shown.
class ImportUi final : public Ui {
public:
    QString fileToChoose;
    std::optional<QString> passwordAnswer;

    QStringList shown; // every dialog and message, in order

    Answer messageBox(MessageKind kind, const QString& text, Buttons) override
    {
        static const char* const kinds[] = {"warning", "error", "information", "confirmation"};
        shown.append(QString::fromLatin1(kinds[static_cast<int>(kind)]) + QStringLiteral(": ") + text);
        return Answer::Ok;
    }
    QString openFileName(const QString& title, const QStringList& filters) override
    {
        shown.append(QStringLiteral("open: ") + title + QStringLiteral(" | ") + filters.join(QStringLiteral(" | ")));
        return fileToChoose;
    }
    std::optional<QString> passwordPrompt(const QString& caption, const QString& prompt) override
    {
        shown.append(QStringLiteral("password: ") + caption + QStringLiteral(" | ") + prompt);
        return passwordAnswer;
    }
    QString saveFileName(const QString&, const QStringList&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override { }
    void setClipboardText(const QString&) override { }
    bool shellOpen(const QString&) override { return false; }
    bool shellExecute(const QString&, const QString&, const QString&) override { return false; }
};

#ifdef Q_OS_WIN
const QString kAllFiles = QStringLiteral("全てのファイル (*.*)");
#else
const QString kAllFiles = QStringLiteral("全てのファイル (*)");
#endif
const QString kOpen =
    QStringLiteral("open: クライアント証明書を選択してください | 証明書ファイル (*.pfx *.p12) | ") + kAllFiles;
const QString kPassword = QStringLiteral("password: パスワード入力 | 証明書のパスワードを入力してください");
const QString kFailed =
    QStringLiteral("error: 証明書のインポートに失敗しました。\r\nパスワードが正しいか確認してください。");

struct ButtonCase {
    const char* name;
    QString file; // fixture name; "" cancels the dialog, "empty" is a 0-byte file, "limit" one of
                  // exactly 1 MiB, "big" one byte more
    std::optional<QString> password;
    QStringList shown;
    int storeChanges;
    int storeSize;
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class BtnImportCertClickTable : public ::testing::TestWithParam<ButtonCase> { };

TEST_P(BtnImportCertClickTable, DialogsMessagesAndStore)
{
    const ButtonCase& c = GetParam();
    TempHome home;
    home.writeFile(QStringLiteral("empty.pfx"), QByteArray());
    home.writeFile(QStringLiteral("limit.pfx"), QByteArray(CertificateImport::kMaxFileBytes, '\x30'));
    home.writeFile(QStringLiteral("big.pfx"), QByteArray(CertificateImport::kMaxFileBytes + 1, '\x30'));
    ImportUi ui;
    if (c.file == QLatin1String("empty") || c.file == QLatin1String("limit") || c.file == QLatin1String("big"))
        ui.fileToChoose = home.file(c.file + QStringLiteral(".pfx"));
    else if (c.file == QLatin1String("missing"))
        ui.fileToChoose = home.file(QStringLiteral("missing.pfx"));
    else if (!c.file.isEmpty())
        ui.fileToChoose = TestCertificates::path(c.file);
    ui.passwordAnswer = c.password
        ? std::optional<QString>(c.password->isNull() ? TestCertificates::password() : *c.password)
        : std::nullopt;
    int storeChanges = 0;
    CertificateImport import(ui, [&storeChanges] { ++storeChanges; });

    import.BtnImportCertClick();

    QStringList expected = c.shown;
    for (QString& line : expected)
        line.replace(QStringLiteral("%FILE%"), ui.fileToChoose);
    EXPECT_EQ(ui.shown, expected);
    EXPECT_EQ(storeChanges, c.storeChanges);
    EXPECT_EQ(CertStore().certificates().size(), c.storeSize);
}

// A null password in the table stands for the fixtures' right password.
INSTANTIATE_TEST_SUITE_P(
    Cases, BtnImportCertClickTable,
    ::testing::Values(
        ButtonCase{
            "ClientWithTwoChainCertificates",
            QStringLiteral("client.p12"),
            QString(),
            {kOpen, kPassword, QStringLiteral("information: 証明書をWindowsストアにインポートしました。\r\n(3件)")},
            1,
            3},
        ButtonCase{"DialogCancelled", QString(), QString(), {kOpen}, 0, 0},
        ButtonCase{"EmptyFileNoPrompt",
                   QStringLiteral("empty"),
                   QString(),
                   {kOpen, QStringLiteral("error: ファイルが空です。")},
                   0,
                   0},
        ButtonCase{"FileGoneAfterTheDialog",
                   QStringLiteral("missing"),
                   QString(),
                   {kOpen, QStringLiteral("error: ファイルを読み込めませんでした。\r\n%FILE%")},
                   0,
                   0},
        ButtonCase{"LargerThanOneMebibyte_RefusedWithoutPrompt",
                   QStringLiteral("big"),
                   QString(),
                   {kOpen, QStringLiteral("error: ファイルを読み込めませんでした。\r\n%FILE%")},
                   0,
                   0},
        ButtonCase{"OneMebibyteIsRead", QStringLiteral("limit"), QString(), {kOpen, kPassword, kFailed}, 0, 0},
        ButtonCase{
            "WrongPassword", QStringLiteral("client.p12"), QStringLiteral("wrong"), {kOpen, kPassword, kFailed}, 0, 0},
        ButtonCase{"PromptCancelledIsTheEmptyPassword_Protected",
                   QStringLiteral("client.p12"),
                   std::nullopt,
                   {kOpen, kPassword, kFailed},
                   0,
                   0},
        ButtonCase{
            "PromptCancelledIsTheEmptyPassword_Unprotected",
            QStringLiteral("nopass.p12"),
            std::nullopt,
            {kOpen, kPassword, QStringLiteral("information: 証明書をWindowsストアにインポートしました。\r\n(1件)")},
            1,
            1}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

// The "all files" choice shows every file, those without an extension too, as the dialog
// reads its patterns.
TEST(CertificateImport, FileFiltersAsTheDialogMatchesThem)
{
    const QStringList filters = CertificateImport::fileFilters();
    ASSERT_EQ(filters.size(), 2);
    // The dialog's form: "label (pattern pattern ...)".
    const auto patterns = [](const QString& filter) {
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const struct {
        const char* name;
        bool certificateFiles;
        bool allFiles;
    } cases[] = {
        {"clinic.p12", true, true}, {"clinic.pfx", true, true},  {"clinic", false, true},
        {"証明書", false, true},    {"clinic.pem", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(QDir::match(patterns(filters[0]), name), c.certificateFiles);
        EXPECT_EQ(QDir::match(patterns(filters[1]), name), c.allFiles);
    }
}

TEST(BtnImportCertClick, StoreThatCannotBeOpenedIsReported)
{
    TempHome home;
    home.writeFile(QStringLiteral("not-a-folder"), "x");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.file(QStringLiteral("not-a-folder"))));
    ImportUi ui;
    ui.fileToChoose = TestCertificates::path(QStringLiteral("client.p12"));
    ui.passwordAnswer = TestCertificates::password();
    int storeChanges = 0;
    CertificateImport(ui, [&storeChanges] { ++storeChanges; }).BtnImportCertClick();
    // The message names the store's folder and why it could not be made.
    EXPECT_EQ(ui.shown,
              (QStringList{kOpen, kPassword,
                           QStringLiteral("error: Windowsの証明書ストアを開けませんでした。\r\n"
                                          "証明書ストアのフォルダーを作成できませんでした: ")
                               + CertStore::defaultFolder()
                               + QStringLiteral("（理由: パスの途中にフォルダーではないファイルがあります）")}));
    EXPECT_EQ(storeChanges, 0);
}

struct CommandResult {
    int exitCode;
    QString out;
    QString err;
};

CommandResult importCert(const QString& file, const std::optional<QString>& password)
{
    CommandResult result;
    QTextStream err(&result.err);
    result.exitCode = runImportCert(
        file, [&password] { return password; }, err);
    return result;
}

TEST(ImportCertCommand, MessagesAndExitStatus)
{
    TempHome home;
    home.writeFile(QStringLiteral("empty.p12"), QByteArray());
    home.writeFile(QStringLiteral("big.p12"), QByteArray(CertificateImport::kMaxFileBytes + 1, '\x30'));
    const QString client = TestCertificates::path(QStringLiteral("client.p12"));
    const struct {
        const char* trace;
        QString file;
        std::optional<QString> password;
        int exitCode;
        QString err;
    } cases[] = {
        {"imported", client, TestCertificates::password(), 0,
         QStringLiteral("証明書をWindowsストアにインポートしました。\n(3件)\n")},
        {"again: replaced, same count", client, TestCertificates::password(), 0,
         QStringLiteral("証明書をWindowsストアにインポートしました。\n(3件)\n")},
        {"wrong password", client, QStringLiteral("x"), 1,
         QStringLiteral("証明書のインポートに失敗しました。\nパスワードが正しいか確認してください。\n")},
        {"no password given", client, std::nullopt, 1,
         QStringLiteral("証明書のインポートに失敗しました。\nパスワードが正しいか確認してください。\n")},
        {"empty file", home.file(QStringLiteral("empty.p12")), TestCertificates::password(), 1,
         QStringLiteral("ファイルが空です。\n")},
        {"missing file", home.file(QStringLiteral("none.p12")), TestCertificates::password(), 1,
         QStringLiteral("ファイルを読み込めませんでした。\n") + home.file(QStringLiteral("none.p12"))
             + QLatin1Char('\n')},
        {"larger than 1 MiB", home.file(QStringLiteral("big.p12")), TestCertificates::password(), 1,
         QStringLiteral("ファイルを読み込めませんでした。\n") + home.file(QStringLiteral("big.p12"))
             + QLatin1Char('\n')},
        // A device has no size to check first: it is read no further than the limit.
        {"endless device", QStringLiteral("/dev/zero"), TestCertificates::password(), 1,
         QStringLiteral("ファイルを読み込めませんでした。\n/dev/zero\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const CommandResult result = importCert(c.file, c.password);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(CertStore().certificates().size(), 3);
}

// The script form: the password on standard input, its final line break not part of it.
TEST(ImportCertCommand, PasswordFromStandardInput)
{
    TempHome home;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const QByteArray line = TestCertificates::password().toUtf8() + "\r\n";
    ASSERT_EQ(::write(pipeFds[1], line.constData(), static_cast<size_t>(line.size())), line.size());
    ::close(pipeFds[1]);
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const int exitCode = runImportCert(TestCertificates::path(QStringLiteral("client-legacy.p12")), true, out, err);

    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    std::clearerr(stdin);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(errText, QStringLiteral("証明書をWindowsストアにインポートしました。\n(3件)\n"));
}

QString opensslEndDate(const QString& pemName)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-enddate"),
                   QStringLiteral("-dateopt"), QStringLiteral("iso_8601"), QStringLiteral("-in"),
                   TestCertificates::path(pemName)});
    openssl.waitForFinished();
    // "notAfter=2035-06-01 12:00:00Z"
    const QString text = QString::fromLatin1(openssl.readAllStandardOutput()).section(QLatin1Char('='), 1);
    QDateTime utc = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    utc.setTimeSpec(Qt::UTC);
    return utc.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
}

TEST(CertsCommand, OneLinePerStoreCertificate)
{
    TempHome home;
    ASSERT_EQ(importCert(TestCertificates::path(QStringLiteral("client.p12")), TestCertificates::password()).exitCode,
              0);
    ASSERT_EQ(importCert(TestCertificates::path(QStringLiteral("expired.p12")), TestCertificates::password()).exitCode,
              0);

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    EXPECT_EQ(runCerts(out, err), 0);

    const QString orca = QStringLiteral("CN=Intermediate CA, O=ORCA Management Organization, C=JP");
    const QString root = QStringLiteral("CN=Tolvane Test Root CA, O=Tolvane Test, C=JP");
    const auto line = [](const QString& pem, const QString& subject, const QString& issuer, const QString& expiry,
                         const char* key) {
        return TestCertificates::thumbprint(pem) + QLatin1Char('\t') + subject + QLatin1Char('\t') + issuer
            + QLatin1Char('\t') + expiry + QLatin1Char('\t') + QLatin1String(key);
    };
    QStringList expected = {
        line(QStringLiteral("client.pem"), QStringLiteral("CN=Clinic 0001, O=Brenmoor Clinic, C=JP"), orca,
             opensslEndDate(QStringLiteral("client.pem")), "key"),
        line(QStringLiteral("expired.pem"), QStringLiteral("CN=Clinic 0001 Old, O=Brenmoor Clinic, C=JP"), orca,
             opensslEndDate(QStringLiteral("expired.pem")), "key"),
        line(QStringLiteral("orca-ca.pem"), orca, root, opensslEndDate(QStringLiteral("orca-ca.pem")), ""),
        line(QStringLiteral("root-ca.pem"), root, root, opensslEndDate(QStringLiteral("root-ca.pem")), ""),
    };
    expected.sort(); // the store lists by thumbprint
    EXPECT_EQ(outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    EXPECT_EQ(errText, QString());
}

} // namespace
