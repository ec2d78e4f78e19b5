// SPDX-License-Identifier: MIT
// The exception of an input/output failure that a handler boundary reports.
#pragma once

#include <QString>

#include <stdexcept>

// An input/output error that the caller's handler boundary reports (the log, the patient
// cache). Where the caller decides, a failure is a Result's Error instead (base/Result.h).
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message);
    QString text() const;
};
