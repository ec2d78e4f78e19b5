// SPDX-License-Identifier: MIT
// The updater's decisions without any request, file or window.
#include "UpdateDecisions.h"

#include "core/TextRules.h"

namespace {

const QString kMainProgram = QStringLiteral("Tolvane.exe");
const QString kMasterDatabase = QStringLiteral("MST.FDB");

} // namespace

// Folds a failed request into the same number range as HTTP statuses, so judgeProbe and the log
// need only one int.
int probeStatusNumber(const Result<HeadAnswer>& answer)
{
    return answer ? answer->status : kNoAnswerStatus;
}

ProbeVerdict judgeProbe(int status)
{
    if (status == 404)
        return ProbeVerdict::NotFound;
    // 503 and 999 lead to another attempt, while 403 or 200 falls through to Present.
    if ((status >= 500 && status <= 599) || status == kNoAnswerStatus)
        return ProbeVerdict::Retry;
    return ProbeVerdict::Present;
}

// Text order equals time order only because updateTimeText writes fixed-width digits, largest unit
// first: "202501020000" is greater than "202412312359". An empty stored value is less than a time
// stamp, so the first check gives Newer.
ListCheck compareListTime(const QString& server, const QString& stored)
{
    return QString::compare(server, stored, Qt::CaseSensitive) > 0 ? ListCheck::Newer : ListCheck::Same;
}

// Refuses "sub/a.exe", "..\a.exe" and "C:a.exe". An empty name passes, so callers must handle it
// themselves.
bool isPlainFileName(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return false;
    return !(name.size() >= 2 && name.at(1) == QLatin1Char(':'));
}

// Walks the list once. The caller supplies the installed versions through `installed`, which keeps
// file and settings access out of here.
ListComparison compareUpdateList(const QList<UpdateListEntry>& entries, const InstalledVersion& installed)
{
    ListComparison result;
    for (const UpdateListEntry& entry : entries) {
        if (!isPlainFileName(entry.name)) {
            // A name that leaves the folder would compare, and report, files the list has no
            // business with.
            result.log.append(QStringLiteral("UListの不正なファイル名を無視: ") + entry.name);
            continue;
        }
        // An empty name is not looked up, because joined to a folder it would name the folder
        // itself.
        const std::optional<QString> local = entry.name.isEmpty() ? std::nullopt : installed(entry.name);
        if (local) {
            result.log.append(entry.name + QStringLiteral(" 最新バージョン=") + entry.latest + QStringLiteral(" ")
                              + QStringLiteral("ローカルバージョン=") + *local);
            if (VersionToNumber(entry.latest) > VersionToNumber(*local)) {
                result.found = 1;
                if (entry.name == kMasterDatabase)
                    result.MasterUpdate = 1;
                else
                    result.ProgramUpdate = 1;
            }
        }
        // Outside the check for an installed file, so the version is recorded even when
        // Tolvane.exe is absent here.
        if (entry.name == kMainProgram)
            result.setupVersion = entry.latest;
    }
    return result;
}

// For a program update with noSetup, choice 1 becomes 3, while 2 and 0 pass unchanged.
// dialogChoice is ignored when there is no program update.
int chooseUpdate(int programUpdate, int masterUpdate, int dialogChoice, bool noSetup)
{
    if (programUpdate == 1)
        return noSetup && dialogChoice == 1 ? 3 : dialogChoice;
    return masterUpdate == 1 ? 2 : 0;
}

int requiredFreeMegabytes(const QString& diskSetting)
{
    bool ok = false;
    const int need = trimText(diskSetting).toInt(&ok);
    return ok ? need : 150;
}

// Compares numbers, not texts, so differences in spacing do not matter. The missing listed version
// is tested first; otherwise a file without a readable version, also 0, would match it.
QString installerVersionRefusal(const QString& fileVersion, const QString& listedVersion,
                                const QString& installedVersion)
{
    const int file = VersionToNumber(fileVersion);
    const int listed = VersionToNumber(listedVersion);
    if (listed == 0)
        return QStringLiteral("更新一覧に ") + kMainProgram + QStringLiteral(" のバージョンがありません");
    if (file != listed)
        return QStringLiteral("ファイルのバージョン[") + trimText(fileVersion)
            + QStringLiteral("]が更新一覧のバージョン[") + trimText(listedVersion) + QStringLiteral("]と異なります");
    if (file < VersionToNumber(installedVersion))
        return QStringLiteral("ファイルのバージョン[") + trimText(fileVersion)
            + QStringLiteral("]がインストール済みのバージョン[") + trimText(installedVersion)
            + QStringLiteral("]より古いです");
    return QString();
}

bool endsWithoutUpdate(const QString& noUpdate)
{
    const QString value = trimText(noUpdate);
    return value == QLatin1String("1") || value == QLatin1String("9");
}
