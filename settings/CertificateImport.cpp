// SPDX-License-Identifier: MIT
// The certificate import of the settings window, without the window.
#include "CertificateImport.h"

#include "platform/CertStore.h"

#include <QFile>

// Takes a certificate file from the dialog to the user's store and turns the result into at most
// one message. Control runs from the click through importFile to readFile, which ends the import
// early or hands over the bytes, and then to importBytes, which decodes them and adds the entries.
// The steps report through an Outcome, and messageFor turns that into text. They are static and
// take what they need as arguments, so only the click handler uses the two members. The Ui is held
// by reference and must outlive this object.
CertificateImport::CertificateImport(Ui& ui, std::function<void()> storeChanged)
    : m_ui(ui)
    , m_storeChanged(std::move(storeChanged))
{ }

QString CertificateImport::dialogTitle()
{
    return QStringLiteral("クライアント証明書を選択してください");
}

QStringList CertificateImport::fileFilters()
{
    // Certificate files (.pfx and .p12) and all files, in the dialog's filter form. "*.*"
    // matches every file only on Windows; elsewhere it hides the files without an extension.
#ifdef Q_OS_WIN
    return {QStringLiteral("証明書ファイル (*.pfx *.p12)"), QStringLiteral("全てのファイル (*.*)")};
#else
    return {QStringLiteral("証明書ファイル (*.pfx *.p12)"), QStringLiteral("全てのファイル (*)")};
#endif
}

QString CertificateImport::passwordCaption()
{
    return QStringLiteral("パスワード入力");
}

QString CertificateImport::passwordPrompt()
{
    return QStringLiteral("証明書のパスワードを入力してください");
}

// An empty optional means "go on": `bytes` then holds 1 to 1,048,576 bytes. A returned Outcome
// ends the import before any password is asked for.
std::optional<CertificateImport::Outcome> CertificateImport::readFile(const QString& path, QByteArray& bytes)
{
    Outcome unreadable;
    unreadable.result = Result::Unreadable;
    unreadable.path = path;
    QFile file(path);
    // The size is checked before reading: exactly 1,048,576 bytes pass, 1,048,577 are refused.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return unreadable;
    // At most one byte more than allowed: a device or a file that grows is never read whole.
    bytes = file.read(kMaxFileBytes + 1);
    // read() returns only a byte array, so a failed read shows in error() alone. A length of
    // 1,048,577 means the source gave more than size() announced.
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes) {
        bytes.clear();
        return unreadable;
    }
    if (bytes.isEmpty()) {
        Outcome empty;
        empty.result = Result::EmptyFile; // no password prompt for an empty file
        return empty;
    }
    return std::nullopt;
}

CertificateImport::Outcome CertificateImport::importBytes(const QByteArray& bytes, const QString& password,
                                                          CertStore& store)
{
    Outcome outcome;
    if (bytes.isEmpty()) {
        outcome.result = Result::EmptyFile;
        return outcome;
    }
    // Decoding comes before opening the store, so a wrong password ends the import with the store
    // still unopened.
    const std::optional<CertificateSet> set = CertStore::importPkcs12(bytes, password);
    if (!set) {
        outcome.result = Result::ImportFailed;
        return outcome;
    }
    if (const auto opened = store.open(); !opened) {
        outcome.result = Result::StoreUnavailable;
        outcome.reason = opened.error().message;
        return outcome;
    }
    // A certificate that cannot be added is skipped; the count says how many were. When none
    // was added because the store could not be written, that is what the user is told.
    QString writeError;
    for (const CertificateWithKey& entry : *set) {
        // A failure does not end the loop. Only the first error with a nonzero code is kept as the
        // write error; one with code 0 merely leaves the entry uncounted.
        const auto added = store.addReplacingExisting(entry);
        if (added)
            ++outcome.count;
        else if (added.error().code != 0 && writeError.isEmpty())
            writeError = added.error().message;
    }
    // One added certificate is enough for success: with three entries and one failure the count is
    // 2 and the error text is dropped.
    if (outcome.count > 0) {
        outcome.result = Result::Imported;
    } else if (!writeError.isEmpty()) {
        outcome.result = Result::StoreWriteFailed;
        outcome.reason = writeError;
    } else {
        outcome.result = Result::NothingImported;
    }
    return outcome;
}

// `kind` and `text` are set only when the result is true; on false the caller must not read them.
bool CertificateImport::messageFor(const Outcome& outcome, Ui::MessageKind& kind, QString& text)
{
    switch (outcome.result) {
    case Result::Cancelled:
        return false;
    case Result::Unreadable:
        kind = Ui::MessageKind::Error;
        text = QStringLiteral("ファイルを読み込めませんでした。\r\n") + outcome.path;
        return true;
    case Result::EmptyFile:
        kind = Ui::MessageKind::Error;
        text = QStringLiteral("ファイルが空です。");
        return true;
    case Result::ImportFailed:
        kind = Ui::MessageKind::Error;
        text = QStringLiteral("証明書のインポートに失敗しました。\r\nパスワードが正しいか確認してください。");
        return true;
    case Result::StoreUnavailable:
        kind = Ui::MessageKind::Error;
        text = QStringLiteral("Windowsの証明書ストアを開けませんでした。");
        if (!outcome.reason.isEmpty())
            text += QStringLiteral("\r\n") + outcome.reason;
        return true;
    case Result::StoreWriteFailed:
        kind = Ui::MessageKind::Error;
        text = QStringLiteral("証明書を証明書ストアに保存できませんでした。\r\n") + outcome.reason;
        return true;
    case Result::NothingImported:
        kind = Ui::MessageKind::Warning;
        text = QStringLiteral("インポートできる証明書が見つかりませんでした。");
        return true;
    case Result::Imported:
        kind = Ui::MessageKind::Information;
        text = QStringLiteral("証明書をWindowsストアにインポートしました。\r\n(%1件)").arg(outcome.count);
        return true;
    }
    return false;
}

CertificateImport::Outcome CertificateImport::importFile(const QString& path,
                                                         const std::function<std::optional<QString>()>& password)
{
    QByteArray bytes;
    if (const std::optional<Outcome> ended = readFile(path, bytes))
        return *ended;
    CertStore store;
    return importBytes(bytes, password().value_or(QString()), store);
}

CertificateImport::Outcome CertificateImport::BtnImportCertClick()
{
    Outcome outcome;
    const QString path = m_ui.openFileName(dialogTitle(), fileFilters());
    if (!path.isEmpty())
        outcome = importFile(path, [this] { return m_ui.passwordPrompt(passwordCaption(), passwordPrompt()); });
    // Runs before the message box, so the callback's work is done by the time the user reads of
    // the success.
    if (outcome.result == Result::Imported && m_storeChanged)
        m_storeChanged();
    Ui::MessageKind kind;
    QString text;
    if (messageFor(outcome, kind, text))
        m_ui.messageBox(kind, text);
    return outcome;
}
