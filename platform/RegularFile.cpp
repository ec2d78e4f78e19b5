// SPDX-License-Identifier: MIT
// Reading a regular file of a bounded size without blocking.
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileReader::~RegularFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RegularFileReader::State RegularFileReader::open(const QString& path, qint64 limit)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_error = 0;
    if (path.isEmpty())
        return State::Missing;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return m_error == ENOENT || m_error == ENOTDIR ? State::Missing : State::Failed;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        m_error = errno;
        ::close(fd);
        return State::Failed;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return State::Folder;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return State::NotRegular;
    }
    if (info.st_size > limit) {
        ::close(fd);
        return State::TooLarge;
    }
    m_fd = fd;
    m_size = info.st_size;
    return State::Open;
}

qint64 RegularFileReader::read(char* into, qint64 length)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    while (true) {
        const ssize_t got = ::read(m_fd, into, size_t(length));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

bool writeAllToFile(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
