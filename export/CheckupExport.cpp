// SPDX-License-Identifier: MIT
// The checkup CSV export.
#include "CheckupExport.h"

#include "core/Clock.h"
#include "core/LineSplitter.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"
#include "orca/Pending.h"
#include "orca/answers/CheckupDates.h"
#include "orca/answers/PatientAnswer.h"
#include "orca/answers/ReceptionAnswer.h"
#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <map>

const QString CheckupExport::kHeader = QStringLiteral("カルテ番号,氏名,生年月日,特定健診受診年月,受診時年齢,現在年齢");
const QString CheckupExport::kCancelledMessage = QStringLiteral("特定健診CSV出力を中止しました。");

namespace {

const QString kSection = QStringLiteral("TOKUTEI");
const QString kLastFetch = QStringLiteral("LASTFETCH");

// A patient line of PatientCache.csv split at its first comma; false for a line the export
// skips: no comma, a blank ID or name, or an ID that a cache line could not hold (a TAB or a
// line break in it would split the checkup cache's fields or lines).
bool splitPatientLine(const QString& line, QString& id, QString& name)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    id = trimText(line.left(comma));
    name = trimText(line.mid(comma + 1));
    if (id.isEmpty() || name.isEmpty())
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    return true;
}

} // namespace

CheckupExport::CheckupExport(OrcaClient& orca, const Clock& clock)
    : m_orca(orca)
    , m_clock(clock)
{ }

Result<bool> CheckupExport::prepare()
{
    const Result<FileContent> patients = readWholeFile(patientCachePath());
    if (!patients)
        return patients.error();
    if (!patients->exists)
        return false;
    m_patientLines = splitLines(decodeUtf8(patients->bytes));
    Result<CheckupCache> cache = LoadCheckupCache(CheckupCachePath());
    if (!cache)
        return cache.error();
    m_cache = std::move(cache).value();
    m_lastFetch = ReadIniValue(kSection, kLastFetch, QString());
    return true;
}

QString CheckupExport::differenceRefusal() const
{
    return differenceRunRefusal(m_cache.isEmpty(), m_lastFetch, m_clock.today());
}

bool CheckupExport::report(const ExportProgress& progress)
{
    if (onProgress && !onProgress(progress))
        m_stop.raise();
    if (m_stop.raised())
        m_cancelled = true;
    return !m_cancelled;
}

Result<QString> CheckupExport::FetchBirthDate(const QString& id) const
{
    const Result<OrcaAnswer> answer = requestPatient(m_orca, id);
    if (!answer)
        return answer.error();
    const QString value = givenDateValue(PatientGetBirthDate(answer->text));
    return value.size() >= 10 ? value : QString();
}

Result<CheckupDateList> CheckupExport::FetchCheckupDates(const QString& id) const
{
    const Result<OrcaAnswer> answer = requestCheckups(m_orca, id);
    if (!answer)
        return answer.error();
    CheckupDateList dates;
    for (const QString& date : ParseCheckupResponse(answer->text)) {
        // A date with a separator of the checkup cache in it is no date.
        if (!givenDateValue(date).isEmpty())
            dates.add(date);
    }
    return dates;
}

bool CheckupExport::CollectReceivedPatients(const QDate& lastFetch)
{
    const int days = int(lastFetch.daysTo(m_today)) + 1;
    int done = 0;
    for (QDate day = lastFetch; day <= m_today; day = day.addDays(1), ++done) {
        ExportProgress progress;
        progress.stage = ExportProgress::Stage::ReceptionDay;
        progress.title = QStringLiteral("受付一覧を確認中... (%1)").arg(day.toString(QStringLiteral("yyyy/MM/dd")));
        progress.done = done;
        progress.total = days;
        progress.asks = true;
        if (!report(progress))
            return false;
        const Result<OrcaAnswer> answer = requestReceptionList(m_orca, day);
        if (m_stop.raised()) {
            // Stopped on this day: no full run follows.
            m_cancelled = true;
            return false;
        }
        if (!answer) {
            WriteLog(QStringLiteral("特定健診CSV: 受付一覧を取得できず全件に切替 ")
                     + day.toString(QStringLiteral("yyyy-MM-dd")));
            return false;
        }
        for (const ReceptionRecord& reception : ReadReceptionList(answer->text))
            m_received.insert(reception.id);
    }
    return true;
}

std::optional<bool> CheckupExport::plannedBirthRequest(bool difference, const QString& id) const
{
    if (difference && m_cache.birth.contains(id) && !m_received.contains(id))
        return std::nullopt;
    return !difference || m_cache.birth.value(id).isEmpty();
}

CheckupExport::Fetched CheckupExport::fetchPatient(const QString& id, bool askBirth) const
{
    Fetched fetched;
    if (askBirth) {
        const Result<QString> birth = FetchBirthDate(id);
        fetched.birthOk = birth.ok();
        fetched.birthText = birth.valueOr(QString());
    }
    const Result<CheckupDateList> dates = FetchCheckupDates(id);
    fetched.datesOk = dates.ok();
    fetched.dates = dates.valueOr(CheckupDateList());
    return fetched;
}

void CheckupExport::AddExportRow(const QString& date)
{
    QString ym;
    QString ageAt;
    if (!date.isEmpty()) {
        ym = date.left(4) + date.mid(5, 2);
        if (!m_birthText.isEmpty()) {
            if (const std::optional<QDate> at = ParseYmdDate(date))
                ageAt = AgeInYears(m_birthText, *at);
        }
    }
    const QString key = exportSortKey(m_id, date);
    const QString row = csvField(m_id) + QLatin1Char(',') + csvField(m_name) + QLatin1Char(',') + csvField(m_birthText)
        + QLatin1Char(',') + csvField(ym) + QLatin1Char(',') + ageAt + QLatin1Char(',') + m_currentAge;
    m_output.append({key + QLatin1Char('=') + row, key.size() + 1});
}

Result<ExportSummary> CheckupExport::run(bool difference, const QString& csvPath)
{
    m_today = m_clock.today();
    m_cancelled = m_stop.raised();
    // The client's requests look at this run's stop; the one it had before comes back when the
    // run ends, after every patient under way (declared below, so gone before this).
    const CancelFlag clientStop = m_orca.cancelFlag();
    m_orca.useCancelFlag(m_stop);
    const auto restoreStop = qScopeGuard([this, &clientStop] { m_orca.useCancelFlag(clientStop); });
    m_received.clear();
    m_output.clear();

    ExportSummary summary;
    summary.file = QFileInfo(csvPath).absoluteFilePath();
    summary.difference = difference;

    if (summary.difference) {
        const std::optional<QDate> last = ParseYmdDate(m_lastFetch);
        if (!last || !CollectReceivedPatients(*last)) {
            summary.difference = false;
            summary.fellBack = !m_cancelled;
        }
    }

    // Patients asked run side by side, each patient's patientgetv2 then onlinespecgetv2 one after
    // the other (fetchPatient). At most a few patients per connection are under way ahead of the
    // line being written: whether a line is asked, and whether its birth date is, depends only
    // on the caches as the earlier lines leave them, so a line is started ahead only while no
    // earlier line of the same chart number is still under way. Everything the user sees (the
    // progress, the caches, the rows, the log) happens line by line as the results are taken.
    // A stop starts no further patient; the ones under way send nothing more, their transfers
    // on the wire are aborted, and they are waited for and left unused, so the files are those
    // of a run stopped at that line.
    const int n = int(m_patientLines.size());
    const int mostAhead = m_orca.mostAhead();
    std::map<int, Pending<Fetched>> ahead; // by line index
    QHash<QString, int> underWay;          // chart number -> lines started and not yet taken
    int next = 0;                          // the first line not yet looked at for starting ahead
    const auto startAhead = [&] {
        for (; next < n && int(ahead.size()) < mostAhead; ++next) {
            QString id;
            QString name;
            if (!splitPatientLine(m_patientLines.at(next), id, name))
                continue;
            if (underWay.contains(id))
                break; // its plan waits for the earlier line's answers
            const std::optional<bool> askBirth = plannedBirthRequest(summary.difference, id);
            if (!askBirth)
                continue; // written from the cache
            ahead.emplace(next,
                          m_orca.start<Fetched>([this, id, birth = *askBirth] { return fetchPatient(id, birth); }));
            ++underWay[id];
        }
    };

    bool fetchedAny = false;
    for (int i = 0; i < n && !m_cancelled; ++i) {
        if (!splitPatientLine(m_patientLines.at(i), m_id, m_name))
            continue;
        const std::optional<bool> askBirth = plannedBirthRequest(summary.difference, m_id);
        const bool fromCache = !askBirth;

        ExportProgress progress;
        progress.stage = ExportProgress::Stage::Patient;
        progress.done = i;
        progress.total = n;
        progress.asks = !fromCache;
        if (!fromCache)
            progress.title = QStringLiteral("特定健診取得中... (%1/%2)").arg(i + 1).arg(n);
        if (!report(progress))
            break;
        startAhead();

        if (fromCache) {
            m_birthText = m_cache.birth.value(m_id);
            FillDatesFromCache(m_dateList, m_cache.dates.value(m_id));
        } else {
            ++summary.asked;
            Fetched fetched;
            if (const auto started = ahead.find(i); started != ahead.end()) {
                fetched = started->second.take();
                ahead.erase(started);
                if (--underWay[m_id] == 0)
                    underWay.remove(m_id);
            } else {
                fetched = fetchPatient(m_id, *askBirth);
            }
            if (m_stop.raised()) {
                // Stopped while this patient was asked: what arrived for it is not used, as if
                // the run had stopped before it.
                m_cancelled = true;
                break;
            }
            const bool birthOk = fetched.birthOk;
            const bool datesOk = fetched.datesOk;
            m_birthText = *askBirth ? fetched.birthText : m_cache.birth.value(m_id);
            m_dateList = fetched.dates;
            if (birthOk && datesOk) {
                m_cache.birth.insert(m_id, m_birthText);
                m_cache.dates.insert(m_id, m_dateList.joined());
                fetchedAny = true;
            } else {
                ++summary.failed;
                WriteLog(QStringLiteral("特定健診CSV: 取得失敗 ID=") + m_id);
                if (!birthOk && m_cache.birth.contains(m_id))
                    m_birthText = m_cache.birth.value(m_id);
                if (!datesOk && m_cache.dates.contains(m_id))
                    FillDatesFromCache(m_dateList, m_cache.dates.value(m_id));
            }
        }

        m_currentAge = AgeInYears(m_birthText, m_today);
        ++summary.patients;
        if (m_dateList.isEmpty()) {
            AddExportRow(QString());
        } else {
            for (const QString& date : m_dateList.dates())
                AddExportRow(date);
        }
    }
    // After a stop: wait for the patients under way; their answers are not used.
    ahead.clear();

    if (m_cancelled) {
        // What this run fetched is kept, so a new run need not ask again; nothing else moves.
        if (fetchedAny) {
            const Result<void> saved = SaveCheckupCache(m_cache, CheckupCachePath());
            if (!saved)
                return saved.error();
        }
        WriteLog(kCancelledMessage);
        summary.cancelled = true;
        summary.message = kCancelledMessage;
        return summary;
    }

    std::stable_sort(m_output.begin(), m_output.end(),
                     [](const Row& a, const Row& b) { return lessIgnoringAsciiCase(a.entry, b.entry); });
    QString text = kHeader + QStringLiteral("\r\n");
    for (const Row& row : m_output) {
        text += QStringView(row.entry).sliced(row.rowAt);
        text += QStringLiteral("\r\n");
    }
    summary.rows = int(m_output.size());
    m_output.clear();

    const Result<void> csvWritten = writeFileAtomically(csvPath, utf8WithBom(text), Durability::Durable);
    if (!csvWritten)
        return csvWritten.error();
    summary.written = true;
    const Result<void> cacheWritten = SaveCheckupCache(m_cache, CheckupCachePath());
    if (!cacheWritten)
        return cacheWritten.error();
    if (summary.failed == 0) {
        const Result<void> stored = WriteIniValue(kSection, kLastFetch, m_today.toString(QStringLiteral("yyyy-MM-dd")));
        if (!stored)
            return stored.error();
    }

    WriteLog(QStringLiteral("特定健診CSV出力: %1 %2人・%3件 (問い合わせ %4人, 失敗 %5人)")
                 .arg(summary.difference ? QStringLiteral("差分") : QStringLiteral("全件"))
                 .arg(summary.patients)
                 .arg(summary.rows)
                 .arg(summary.asked)
                 .arg(summary.failed));

    summary.message = QStringLiteral("%1人・%2件を書き出しました。").arg(summary.patients).arg(summary.rows);
    if (summary.fellBack)
        summary.message += QStringLiteral("\r\n受付一覧を確認できなかったため、全件を取り直しました。");
    if (summary.failed > 0)
        summary.message +=
            QStringLiteral("\r\nORCAと通信できなかった患者が %1人いました。前回取得した内容で出力しています"
                           "（初めての患者は空欄）。次回の出力で取り直します。")
                .arg(summary.failed);
    summary.message += QStringLiteral("\r\n") + summary.file;
    return summary;
}
