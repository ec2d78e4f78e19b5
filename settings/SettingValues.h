// SPDX-License-Identifier: MIT
// The values of the settings window, as plain data, with their load defaults and save rules.
#pragma once

#include "orca/OrcaEndpoint.h"

#include <QString>
#include <QStringList>

// The update method of [UPDATE] MODE.
enum class UpdateMode {
    Automatic, // RbUpdAuto
    Manual,    // RbUpdManual: "1"
};

// What the settings window shows, value by value, each named after its settings key (the
// window's control in brackets). The connection kind and the update method are two
// independent choices: they never change each other.
struct SettingValues {
    QString URL;     // [PARAMA] URL, the ORCA API base address (Edit1)
    QString API;     // [PARAMA] API, request path of the connection test (Edit8, never visible)
    QString APIKEY;  // [PARAMA] APIKEY, shown decrypted (Edit6)
    QString APIUSER; // [PARAMA] APIUSER (Edit5)
    QString SAVETXT; // [PARAMA] SAVETXT, the PDF folder (Edit9)
    QString IPADR;   // [PARAMA] IPADR, the on-premises server (Edit10)
    QString KIKANCD; // [PARAMA] KIKANCD, the clinic's own institution code (Edit11)
    QString REFRESH; // [PARAMA] REFRESH, seconds (Edit12)

    // [COKBN] CHCK: cloud WebORCA (RadioButton1) or on-premises ORCA (RadioButton2); neither
    // when the setting is unknown.
    ConnectionKind CHCK = ConnectionKind::Unset;
    // [UPDATE] MODE.
    UpdateMode MODE = UpdateMode::Automatic;

    // The proposed WebORCA cloud endpoint: https, port 443, path "/api/".
    static QString proposedCloudUrl();
    // The request path the connection test asks for.
    static QString defaultApiPath();

    // The values of a freshly created window (FormCreate).
    static SettingValues defaults();

    // The values the window shows when it opens (FormShow), with the load defaults.
    static SettingValues load();

    // Writes every value in the window's order (FormClose). No value is validated: the
    // readers apply their own limits. Returns the reasons of the writes that failed, so a
    // lost setting is never passed off as saved.
    QStringList save() const;

    // "保存して閉じる" refuses to close when on-premises has no address.
    bool addressMissing() const;
    static QString addressMissingMessage();

    // The PDF folder as it is saved: trimmed, ending with the path delimiter when not empty.
    static QString pdfFolderForSaving(const QString& text);
};
