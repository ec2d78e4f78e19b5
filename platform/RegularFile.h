// SPDX-License-Identifier: MIT
// Reading a file that comes from outside the program (the PDF folder): only a regular file of
// a bounded size, opened so that nothing can make the reader wait; and writing to an open file.
#pragma once

#include <QString>
#include <QtGlobal>

class RegularFileReader final {
public:
    enum class State {
        Open,       // a regular file of at most the limit, ready to read
        Missing,    // nothing has the name (a link that names nothing included)
        Folder,     // the name is a folder
        NotRegular, // a FIFO, a device, a socket: never read (it may never end or never answer)
        TooLarge,   // larger than the limit
        Failed,     // it could not be opened or examined; error() tells why
    };

    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // Opens `path` for reading without blocking (a FIFO would otherwise hold the open until
    // someone writes to it) and looks at what was opened. Links are followed: what counts is
    // the file they end at.
    State open(const QString& path, qint64 limit);

    // The size when opened.
    qint64 size() const { return m_size; }
    // Reads up to `length` bytes: how many were read, 0 at the end, -1 on an error (error()).
    qint64 read(char* into, qint64 length);
    // The errno of the last failure.
    int error() const { return m_error; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    int m_error = 0;
};

// Writes all `size` bytes to the open file `fd`, again after a write that a signal interrupted
// or that took only part. False on an error (errno tells which).
bool writeAllToFile(int fd, const char* data, qint64 size);
