// SPDX-License-Identifier: MIT
// Tolvane's tidy-up at start.
#include "StartUpCleanUp.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "platform/AtomicFile.h"
#include "platform/CertStore.h"

#include <QDir>

QStringList interruptedWriteFolders()
{
    return {installFolder(), CertStore::defaultFolder()};
}

void RemoveStaleTemporaryFiles(const QDateTime& now)
{
    for (const QString& folder : interruptedWriteFolders()) {
        removeStaleInterruptedWrites(folder, now, [](const QString& path) {
            WriteLog(QStringLiteral("中断された書き込みの一時ファイルを削除しました: ")
                     + QDir::toNativeSeparators(path));
        });
    }
}
