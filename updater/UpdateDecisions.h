// SPDX-License-Identifier: MIT
// The updater's decisions without any request, file or window: what a probe answer means,
// whether the list is newer, which installed files are older than listed, what to update.
#pragma once

#include "UpdateList.h"

#include "base/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The outcome of the check of the update list on the site.
enum class ListCheck {
    Newer,       // the list is there and newer than [UPD] TIME
    Same,        // the list is there and not newer
    NotFound,    // the site answered 404 for it
    Unreachable, // three attempts failed; manual mode has been switched on
};

// What one HEAD request for the list brought back.
struct HeadAnswer {
    int status = 0;
    QString lastModified; // the Last-Modified header as sent, empty when there is none
};

// The status the probe's log lines print: the HTTP status, 999 when no answer came.
inline constexpr int kNoAnswerStatus = 999;
int probeStatusNumber(const Result<HeadAnswer>& answer);

// What a probe status means for the attempts: 404 ends them, a server error or no answer
// (999) tries again, anything else (a 403 too) counts as the list being there.
enum class ProbeVerdict { NotFound, Retry, Present };
ProbeVerdict judgeProbe(int status);

// Newer when the site's time stamp ("yyyymmddhhnn") is greater than the stored one by
// ordinal text comparison, Same otherwise.
ListCheck compareListTime(const QString& server, const QString& stored);

// The installed files against the list.
struct ListComparison {
    int found = 0;         // 1 when any installed file is older than listed
    int ProgramUpdate = 0; // 1 when a program file is older
    int MasterUpdate = 0;  // 1 when the master database is older
    // The version the list gives for Tolvane.exe (the last such entry), when it has one.
    std::optional<QString> setupVersion;
    // The log lines of the comparison, in the list's order.
    QStringList log;
};

// The installed version of a file the list names: the FileVersion text for a program, the
// [PARAM] DBVERSION setting for the database; nullopt when the file is not in the folder.
using InstalledVersion = std::function<std::optional<QString>(const QString& name)>;

// Compares every entry whose file is installed; names that leave the folder are skipped and
// logged, never looked up.
ListComparison compareUpdateList(const QList<UpdateListEntry>& entries, const InstalledVersion& installed);

// A name of the update list names a file in the updater's folder itself: no folder part, no
// "..", no drive or root.
bool isPlainFileName(const QString& name);

// The update to run: with a program update the user's choice from the dialog (1 installer,
// 2 master only, 0 none), the installer replaced by a direct replacement (3) when [UPDATE]
// NOSETUP is "1"; a master update alone is 2 without asking; otherwise 0.
int chooseUpdate(int programUpdate, int masterUpdate, int dialogChoice, bool noSetup);

// The megabytes a run needs free: [PARAM] DISK as an integer, 150 when it is not one.
int requiredFreeMegabytes(const QString& diskSetting);

// Why an installer or program file signed by the maker is still refused: the list gives no
// version for Tolvane.exe, the file is another version than listed, or it is older than the
// installed program. Empty when it may be used.
QString installerVersionRefusal(const QString& fileVersion, const QString& listedVersion,
                                const QString& installedVersion);

// Whether the outcome of a run in [PARAM] NOUPD hands back without marking [CALL] STATUS:
// "1" (nothing newer) and "9" (site unreachable).
bool endsWithoutUpdate(const QString& noUpdate);
