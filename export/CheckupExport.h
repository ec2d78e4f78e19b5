// SPDX-License-Identifier: MIT
// The checkup CSV export: every patient of the patient cache with birth date and checkups.
#pragma once

#include "CheckupCache.h"
#include "CheckupRules.h"

#include "base/Result.h"
#include "net/CancelFlag.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class OrcaClient;

// Where a run stands, for the window's title and progress bar and the command line's
// progress line.
struct ExportProgress {
    enum class Stage { ReceptionDay, Patient };
    Stage stage = Stage::Patient;
    // "受付一覧を確認中... (yyyy/mm/dd)" or "特定健診取得中... (i/n)"; empty for a patient
    // written from the cache.
    QString title;
    int done = 0;  // days or patient lines done before this one
    int total = 0; // days to check or lines of the patient cache
    // True before a request (a reception day, a patient that is asked): the moment the user
    // interface processes its pending events.
    bool asks = false;
};

// How a run ended.
struct ExportSummary {
    bool written = false;    // the CSV file was written
    bool cancelled = false;  // stopped on request before the next patient; no CSV written
    bool difference = false; // stayed a difference run
    bool fellBack = false;   // a reception list was missing, so every patient was asked
    int patients = 0;        // patients written
    int rows = 0;            // CSV lines without the header
    int asked = 0;
    int failed = 0;
    QString file; // the full path of the CSV file
    // The closing message box text (CR LF between lines).
    QString message;
};

// One export run. The window and the command line differ only in how they ask for the mode
// and the file and how they show progress; everything else is here.
class CheckupExport final {
public:
    CheckupExport(OrcaClient& orca, const Clock& clock);

    // Reads PatientCache.csv, the checkup cache and [TOKUTEI] LASTFETCH. False when there is no
    // patient cache (nothing else is read then); an error when a file exists but cannot be read.
    Result<bool> prepare();

    QString lastFetch() const { return m_lastFetch; }
    int patientLineCount() const { return int(m_patientLines.size()); }
    // Empty when a difference run may be offered, otherwise why not.
    QString differenceRefusal() const;

    // Called before each reception day and before each patient line that is written; returning
    // false stops the run there (the CSV is not written, the checkup cache keeps what was
    // fetched, LASTFETCH stays).
    std::function<bool(const ExportProgress&)> onProgress;

    // Stops the run from any thread (the progress dialog's Cancel while a request is on the
    // wire): nothing more is sent, the transfers under way are aborted, and the run ends at the
    // patient it was taking, as when the progress callback stops it before that patient.
    void cancel() const { m_stop.raise(); }

    // Fetches and writes the CSV to `csvPath`, then the checkup cache and LASTFETCH. An error
    // when a file cannot be written; the files not yet written stay as they were.
    Result<ExportSummary> run(bool difference, const QString& csvPath);

    // The operations of a run, each as the export does it.
    // patientgetv2: the birth date, "" when the answer has none; the error when no answer
    // arrived.
    Result<QString> FetchBirthDate(const QString& id) const;
    // onlinespecgetv2: the checkup dates; the error when no answer arrived.
    Result<CheckupDateList> FetchCheckupDates(const QString& id) const;
    // The reception lists from lastFetch up to today into the received set; false at the first
    // day without an answer. Sets m_cancelled when the progress callback stops it.
    bool CollectReceivedPatients(const QDate& lastFetch);

    const CheckupCache& cache() const { return m_cache; }
    const QSet<QString>& receivedPatients() const { return m_received; }

    static const QString kHeader;
    static const QString kCancelledMessage;

private:
    // What the requests of one asked patient gave.
    struct Fetched {
        bool birthOk = true; // also when the birth date was not asked
        QString birthText;
        bool datesOk = false;
        CheckupDateList dates;
    };

    // Whether line `id` is asked and, if so, whether its birth date is: nothing for a patient
    // written from the cache, true when patientgetv2 is sent, false when the cached birth date
    // of a difference run is used.
    std::optional<bool> plannedBirthRequest(bool difference, const QString& id) const;
    // The requests of one asked patient: patientgetv2 (when askBirth), then onlinespecgetv2.
    // Only requests and answer readers: it may run on a worker thread.
    Fetched fetchPatient(const QString& id, bool askBirth) const;

    struct Row {
        QString entry;   // sort key, "=", row text
        qsizetype rowAt; // where the row text begins in entry
    };

    void AddExportRow(const QString& date);
    bool report(const ExportProgress& progress);

    OrcaClient& m_orca;
    const Clock& m_clock;
    QDate m_today;
    QStringList m_patientLines;
    CheckupCache m_cache;
    QString m_lastFetch;
    QSet<QString> m_received;
    bool m_cancelled = false;
    // The run's stop, given to the client for the run.
    CancelFlag m_stop;

    // The patient being written.
    QString m_id;
    QString m_name;
    QString m_birthText;
    QString m_currentAge;
    CheckupDateList m_dateList;
    QList<Row> m_output;
};
