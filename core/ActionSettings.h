// SPDX-License-Identifier: MIT
// The settings one user action works with: read from user.ini once when the action starts
// (a double-click, a timer tick, a search, an export, a connection test, closing the
// settings window, a command) and handed down to the request layer, the panes and the log.
#pragma once

#include <QString>

class QDebug;

// Only keys the program never writes itself: a key a program writes and reads back in one
// run (NOUPD, [UPD], STATUS, LASTFETCH, TIME) is read where it is used.
struct ActionSettings {
    // [PARAMA] URL, APIUSER and the decrypted APIKEY, as they stand in the file.
    QString url;
    QString apiUser;
    QString apiKey; // secret: answered to the server's challenge only, never logged or shown
    // [PARAMA] CAFILE trimmed, a relative name taken from the installation folder.
    QString caFile;
    // [COKBN] CHCK and [PARAMA] IPADR as they stand (the request layer reads the kind).
    QString connectionKind;
    QString onPremisesAddress;
    // [PARAMA] KIKANCD trimmed, KIKANNAME as it stands.
    QString institutionCode;
    QString institutionName;
    // [PARAMA] SAVETXT as it stands (blank: the installation folder).
    QString pdfFolder;
    // [PARAMA] DUPCHECK: "0" hides the window's duplicate hint; anything else, or none, shows it.
    bool duplicateHintShown = true;
    // [PARAMA] REFRESH as it stands ("60" when missing).
    QString refresh = QStringLiteral("60");
    // [PARAMA] CONNECTIONS: how many requests may be in flight to ORCA at once, 1 to 8;
    // missing, blank, not a number or out of range: 4.
    int connections = 4;
    // The log file, resolved from [FIRST] LOG when the settings were read.
    QString logPath;

    // Reads user.ini once. A protected API key that cannot be decrypted here reads as empty
    // and leaves one line in the log.
    static ActionSettings read();
    // The same without the API key (nothing is decrypted): for work that sends no request.
    static ActionSettings readWithoutApiKey();
};

// The value of [PARAMA] CONNECTIONS as it stands in the file.
int connectionsFromSetting(const QString& value);

// Every field but the API key, which shows as "(hidden)" when there is one.
QDebug operator<<(QDebug debug, const ActionSettings& settings);

// The settings of the action running on this thread, so that code far from the window (the
// log, the PDF folder) uses the same read: bound for the scope's lifetime, nested scopes
// restore the outer one.
class ActionScope final {
public:
    explicit ActionScope(const ActionSettings& settings);
    ~ActionScope();
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    const ActionSettings* m_outer;
};

// The settings of the running action; outside any action, user.ini read now (without the key).
ActionSettings currentActionSettings();
// The settings bound on this thread, or nullptr outside any action.
const ActionSettings* runningAction();
