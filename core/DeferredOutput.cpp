// SPDX-License-Identifier: MIT
// Output held back on a worker thread and played back in the order of the code using it.
#include "DeferredOutput.h"

#include "ActionSettings.h"
#include "Log.h"

#include "base/ErrorException.h"
#include "platform/AtomicFile.h"

#include <QFile>

#include <utility>

namespace {
thread_local DeferredOutput* t_held = nullptr;
} // namespace

DeferredOutput::~DeferredOutput()
{
    for (const Entry& entry : m_entries) {
        if (entry.isFile)
            QFile::remove(entry.text);
    }
}

DeferredOutput::DeferredOutput(DeferredOutput&& other) noexcept
    : m_entries(std::exchange(other.m_entries, {}))
{ }

DeferredOutput& DeferredOutput::operator=(DeferredOutput&& other) noexcept
{
    if (this != &other) {
        DeferredOutput dropped(std::move(*this));
        m_entries = std::exchange(other.m_entries, {});
    }
    return *this;
}

bool DeferredOutput::isHeldOnThisThread()
{
    return t_held != nullptr;
}

bool DeferredOutput::holdLine(const QString& logPath, const QString& message, bool required)
{
    if (!t_held)
        return false;
    t_held->m_entries.push_back(Entry{QDateTime::currentDateTime(), logPath, message, false, required});
    return true;
}

bool DeferredOutput::holdRename(const QString& temporaryPath, const QString& finalPath)
{
    if (!t_held)
        return false;
    t_held->m_entries.push_back(Entry{QDateTime::currentDateTime(), finalPath, temporaryPath, true, false});
    return true;
}

void DeferredOutput::playBack()
{
    std::vector<Entry> entries = std::exchange(m_entries, {});
    if (t_held) {
        t_held->m_entries.insert(t_held->m_entries.end(), std::make_move_iterator(entries.begin()),
                                 std::make_move_iterator(entries.end()));
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.isFile) {
            const Result<void> renamed = renameOver(entry.text, entry.path, Durability::Transient);
            if (!renamed)
                tryLogLine(QStringLiteral("Unexpected Error: ") + renamed.error().message);
            continue;
        }
        const Result<void> written = writeLogAt(entry.path, entry.when, entry.text);
        if (!written && entry.required) {
            // The action stops here, as it would have where the line was produced; the files
            // it had not reached are not left behind.
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
                if (entries[j].isFile)
                    QFile::remove(entries[j].text);
            }
            throw ErrorException(written.error());
        }
    }
}

DeferredOutputScope::DeferredOutputScope(DeferredOutput& output)
    : m_outer(std::exchange(t_held, &output))
{ }

DeferredOutputScope::~DeferredOutputScope()
{
    t_held = m_outer;
}
