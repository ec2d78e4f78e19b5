// SPDX-License-Identifier: MIT
// The text log (Log.txt).
#include "Log.h"

#include "ActionSettings.h"
#include "DeferredOutput.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "TextRules.h"

#include "platform/OwnFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

void GetDriveList(QStringList& list)
{
    list.clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) {
            QString root = volume.rootPath();
            if (!root.endsWith(QLatin1Char('/')))
                root += QLatin1Char('/');
            if (!list.contains(root))
                list.append(root);
        }
    }
}

QString GetLogPath()
{
    return resolveLogPath(ReadIniValue(QStringLiteral("FIRST"), QStringLiteral("LOG"), QString()));
}

QString resolveLogPath(const QString& configured)
{
    QString folder = configured;
    folder.remove(QStringLiteral("Log.txt"), Qt::CaseSensitive);

    // Without drive letters, the drive test becomes: the folder is an absolute path, i.e. it
    // lies below "/", the root every mounted volume hangs from. Listing the volumes at every
    // log line would tell nothing more: whether the folder is there is the test below.
    const bool onVolume = !folder.isEmpty() && QDir::isAbsolutePath(folder);
    // A configured path that is itself a folder cannot take a line: every write would fail.
    if (onVolume && QFileInfo(folder).isDir() && !QFileInfo(configured).isDir())
        return configured;
    return installFolder() + QStringLiteral("Log.txt");
}

QString logTimestamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy/MM/dd H:mm:ss"));
}

namespace {

void keepFailure(const Result<void>& written)
{
    if (!written)
        keepLogFailure(written.error());
}

// Appended only to a regular file of this user, never through a link: the log's folder may be
// one that others can add to.
void appendLine(const QString& logPath, const QDateTime& when, const QString& shown)
{
    const QByteArray line = (logTimestamp(when) + QLatin1Char(' ') + shown + QLatin1String("\r\n")).toUtf8();
    keepFailure(appendToOwnFile(logPath, line));
}

} // namespace

// One call, one line: a CR or LF inside a message (an answer's value, a server's words) is
// written visibly and cannot start a line of its own. Held lines are held in that form.
void WriteLog(const QString& logPath, const QString& message) noexcept
{
    try {
        const QString shown = visibleControls(message);
        if (DeferredOutput::holdLine(logPath, shown))
            return;
        appendLine(logPath, QDateTime::currentDateTime(), shown);
    } catch (...) {
        // Out of memory: the line is lost like one the file would not take.
    }
}

void WriteLog(const QString& message) noexcept
{
    try {
        const ActionSettings* action = runningAction();
        WriteLog(action ? action->logPath : GetLogPath(), message);
    } catch (...) { }
}

void WriteLogAroundCr(const QString& logPath, const QString& before, const QString& after) noexcept
{
    try {
        appendLine(logPath, QDateTime::currentDateTime(),
                   visibleControls(before) + QLatin1Char('\r') + visibleControls(after));
    } catch (...) { }
}

void writeHeldLogLine(const QString& logPath, const QDateTime& when, const QString& shownMessage) noexcept
{
    try {
        appendLine(logPath, when, shownMessage);
    } catch (...) { }
}

QString NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 FileSizeOf(const QString& path)
{
    // There are no critical-error dialogs to suppress here: a missing volume is just a
    // missing file.
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}
