// SPDX-License-Identifier: MIT
// What work running ahead on another thread leaves behind, held until the code that uses the
// work reaches it: its log lines (with the time each was produced) and its files waiting for
// their final name. Played back there, the log and the files read as if everything had run
// one piece after another.
#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

class DeferredOutput final {
public:
    DeferredOutput() = default;
    ~DeferredOutput(); // files never played back are removed
    DeferredOutput(DeferredOutput&& other) noexcept;
    DeferredOutput& operator=(DeferredOutput&& other) noexcept;
    DeferredOutput(const DeferredOutput&) = delete;
    DeferredOutput& operator=(const DeferredOutput&) = delete;

    // Writes everything held, in the order it was produced: into the output held on this
    // thread when there is one (work running ahead of work running ahead), otherwise into the
    // log and the files. A line that cannot be written is dropped as WriteLog drops it (the
    // failure is kept for the action's report); never throws. A file that cannot take its final
    // name logs "Unexpected Error: " and the reason (the request layer made sure beforehand that
    // nothing in the file's place stops the rename).
    void playBack();

    bool empty() const { return m_entries.empty(); }

    // Whether this thread holds its output back now.
    static bool isHeldOnThisThread();
    // Holds a line back on this thread; false when nothing is held here.
    static bool holdLine(const QString& logPath, const QString& message);
    // Holds back the renaming of `temporaryPath` to `finalPath`; false when nothing is held
    // here (the caller renames at once).
    static bool holdRename(const QString& temporaryPath, const QString& finalPath);

private:
    friend class DeferredOutputScope;
    struct Entry {
        QDateTime when;
        QString path; // the log file, or the final name of a file
        QString text; // the line, or the temporary file
        bool isFile = false;
    };
    std::vector<Entry> m_entries;
};

// Holds this thread's output back in `output` for the scope's lifetime (nested scopes restore
// the outer one).
class DeferredOutputScope final {
public:
    explicit DeferredOutputScope(DeferredOutput& output);
    ~DeferredOutputScope();
    DeferredOutputScope(const DeferredOutputScope&) = delete;
    DeferredOutputScope& operator=(const DeferredOutputScope&) = delete;

private:
    DeferredOutput* m_outer;
};
