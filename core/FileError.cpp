// SPDX-License-Identifier: MIT
// The exception of an input/output failure.
#include "FileError.h"

FileError::FileError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

QString FileError::text() const
{
    return QString::fromStdString(what());
}
