// SPDX-License-Identifier: MIT
// Output held back on a worker thread and played back in the order of the code using it.
#include "DeferredOutput.h"

#include "ActionSettings.h"
#include "Log.h"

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

bool DeferredOutput::holdLine(const QString& logPath, const QString& message)
{
    if (!t_held)
        return false;
    t_held->m_entries.push_back(Entry{QDateTime::currentDateTime(), logPath, message, false});
    return true;
}

bool DeferredOutput::holdRename(const QString& temporaryPath, const QString& finalPath)
{
    if (!t_held)
        return false;
    t_held->m_entries.push_back(Entry{QDateTime::currentDateTime(), finalPath, temporaryPath, true});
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
    for (const Entry& entry : entries) {
        if (entry.isFile) {
            const Result<void> renamed = renameOver(entry.text, entry.path, Durability::Transient);
            if (!renamed)
                WriteLog(QStringLiteral("Unexpected Error: ") + renamed.error().message);
            continue;
        }
        writeHeldLogLine(entry.path, entry.when, entry.text);
    }
}

DeferredOutputScope::DeferredOutputScope(DeferredOutput& output)
    : m_outer(std::exchange(t_held, &output))
{ }

DeferredOutputScope::~DeferredOutputScope()
{
    t_held = m_outer;
}
