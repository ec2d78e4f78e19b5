// SPDX-License-Identifier: MIT
// The download folder and its files, made so that nothing is ever written through a link: the
// folder belongs to this user alone (0700), and every file in it is created new and exclusive.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Makes `folder` (mode 0700) when it does not exist and sets `created`; an existing folder is
// used only when it is a real folder (not a link) of this user, and its mode becomes 0700. The
// error's message names the folder and says why it is refused. For every folder of the
// installation folder the updater writes into: "DownLoad/", "Log/", "BKData/".
Result<void> preparePrivateFolder(const QString& folder, bool* created);

// A file created new for a download: whatever entry has the name is removed first (a link
// itself, never what it points at) and the file is opened exclusively without following
// links, readable by this user only.
class NewDownloadFile final {
public:
    NewDownloadFile() = default;
    ~NewDownloadFile();
    NewDownloadFile(const NewDownloadFile&) = delete;
    NewDownloadFile& operator=(const NewDownloadFile&) = delete;

    Result<void> create(const QString& path);
    // False when a write failed; the file is then incomplete.
    bool write(const char* data, qsizetype length);
    // Flushes and closes; false when something written did not reach the file.
    bool close();
    // Renames the file created here over `target` (replacing the entry `target`, a link
    // included, never writing through it). Refused when the entry under the created name is
    // no longer the file this object made.
    Result<void> renameTo(const QString& target);
    // Removes the created entry when it is still the one made here.
    void discard();

    const QString& path() const { return m_path; }

private:
    bool stillOurs() const;

    QString m_path;
    int m_fd = -1;
    bool m_failed = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Removes the entry `path` (a link itself, not its target); true when it is gone.
bool removeEntry(const QString& path);

// Writes `bytes` into a new file at `path` as NewDownloadFile does (whatever had the name is
// replaced, never written through).
Result<void> writeNewFile(const QString& path, const QByteArray& bytes);

// The bytes of a regular file, opened without following a link; an error for a link, a
// folder or a file that cannot be read, and when `exists` is given, false there for a
// missing file instead of an error.
Result<QByteArray> readRegularFile(const QString& path, bool* exists = nullptr);
