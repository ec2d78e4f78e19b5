// SPDX-License-Identifier: MIT
// The values of the settings window, as plain data, with their load defaults and save rules.
#pragma once

#include <QString>
#include <QStringList>

// What the settings window shows, field by field. The two radio pairs are two independent
// choices: the connection kind and the update method never change each other.
struct SettingValues {
    QString Edit1;  // [PARAMA] URL, the ORCA API base address
    QString Edit8;  // [PARAMA] API, request path of the connection test (never visible)
    QString Edit6;  // [PARAMA] APIKEY, shown decrypted
    QString Edit5;  // [PARAMA] APIUSER
    QString Edit9;  // [PARAMA] SAVETXT, the PDF folder
    QString Edit10; // [PARAMA] IPADR, the on-premises server
    QString Edit11; // [PARAMA] KIKANCD, the clinic's own institution code
    QString Edit12; // [PARAMA] REFRESH, seconds

    // Connection kind: cloud WebORCA or on-premises ORCA; neither when [COKBN] CHCK is unknown.
    bool RadioButton1 = false;
    bool RadioButton2 = false;
    // Update method: automatic or manual.
    bool RbUpdAuto = true;
    bool RbUpdManual = false;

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
