// SPDX-License-Identifier: MIT
// The import of a PKCS #12 client certificate into the user's personal store.
#pragma once

#include "core/Ui.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CertStore;

// What the settings window's "証明書インポート" button does, as logic: the file dialog, the
// password prompt, the import and every message go through the Ui. Nothing of the file or
// the password is kept: both live only for the duration of the import.
class CertificateImport final {
public:
    enum class Result {
        Cancelled,        // the file dialog was cancelled: no message
        Unreadable,       // the file could not be read
        EmptyFile,        // "ファイルが空です。"
        ImportFailed,     // wrong password or not a PKCS #12 file
        StoreUnavailable, // the personal store could not be opened (`reason` says why)
        StoreWriteFailed, // no certificate could be saved in the store (`reason` says why)
        NothingImported,  // the file held no certificate that could be added
        Imported,         // `count` certificates added
    };
    struct Outcome {
        Result result = Result::Cancelled;
        int count = 0;
        QString path;   // the file, for the message of an unreadable one
        QString reason; // the store's folder or file and why it failed, in Japanese
    };

    // `storeChanged` runs after certificates were added to the store. The caller drops its
    // open connections and TLS sessions there: a resumed session skips the server's request
    // for a certificate, so the new certificate would not be offered until a new handshake.
    explicit CertificateImport(Ui& ui, std::function<void()> storeChanged = {});

    // The whole import, started by the button. Reports with message boxes only.
    Outcome BtnImportCertClick();

    // The texts of the dialogs.
    static QString dialogTitle();
    static QStringList fileFilters();
    static QString passwordCaption();
    static QString passwordPrompt();

    // The largest file taken for a certificate file (a client certificate with its chain is a
    // few kilobytes); a larger one is refused as unreadable without being read whole.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // The steps after the file was chosen and the password asked: imports the bytes into the
    // store, replacing equal certificates.
    static Outcome importBytes(const QByteArray& bytes, const QString& password, CertStore& store);

    // Everything after the file was chosen, shared with the command line: reads the file, asks
    // for the password only when the file could be read (nullopt, a cancelled prompt, is the
    // empty password: a file may have none) and imports into the personal store.
    static Outcome importFile(const QString& path, const std::function<std::optional<QString>()>& password);

    // The message box an outcome shows; false for an outcome without one (cancelled).
    static bool messageFor(const Outcome& outcome, Ui::MessageKind& kind, QString& text);

private:
    // Reads the chosen file: its bytes, or the outcome that ends the import there (unreadable
    // or too large, empty).
    static std::optional<Outcome> readFile(const QString& path, QByteArray& bytes);

    Ui& m_ui;
    std::function<void()> m_storeChanged;
};
