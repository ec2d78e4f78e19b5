// SPDX-License-Identifier: MIT
// The opened patient's panes and the opening sequence.
#include "PatientPanes.h"

#include "PatientAge.h"
#include "ReceptionList.h"
#include "orca/answers/CheckupDates.h"

#include "PatientPdfActions.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"
#include "platform/AtomicFile.h"

#include <optional>
#include <vector>

namespace {

using AnswerAhead = Pending<Result<OrcaAnswer>>;

AnswerAhead startCheckups(OrcaClient& orca, const QString& patientId)
{
    return orca.start<Result<OrcaAnswer>>([&orca, patientId] { return requestCheckups(orca, patientId); });
}

void takeCheckups(TainHistory& history, AnswerAhead& ahead)
{
    history.FTkkDates.clear();
    const Result<OrcaAnswer> answer = ahead.take();
    if (answer)
        history.FTkkDates = ParseCheckupResponse(answer->text);
}

std::vector<AnswerAhead> startMedicalInformation(OrcaClient& orca, const QString& patientId, const QDate& today)
{
    std::vector<AnswerAhead> ahead;
    for (const QString& month : medInfoRequestMonths(today)) {
        ahead.push_back(orca.start<Result<OrcaAnswer>>(
            [&orca, patientId, month] { return requestMedicalInformation(orca, patientId, month); }));
    }
    return ahead;
}

void takeMedicalInformation(TainHistory& history, const QString& selfInstCd, std::vector<AnswerAhead>& ahead)
{
    history.FMedInstMonths.clear();
    for (AnswerAhead& pending : ahead) {
        const Result<OrcaAnswer> answer = pending.take();
        if (!answer)
            continue;
        // Each answer adds what the ones before it did not hold yet.
        const MedInfo info = ParseOnlineMedGet(answer->text, selfInstCd, history.FMedInstMonths);
        history.FMedInstMonths.append(info.added);
        for (const QString& line : info.logLines)
            WriteLog(line);
    }
}

// The patient's PDFs as an opening uses them: the drug-information PDF of the consultation
// history and the checkup PDF of the overview. Each is read once, when first needed or
// ahead of the requests, and the result (a read error included) is kept for the step.
class OpeningPdfs final {
public:
    OpeningPdfs(const QString& patientId, const QString& patientName)
        : m_patientId(patientId)
        , m_patientName(patientName)
    { }

    // Reads what the consultation-history step and the checkup lookup would; true when
    // neither read failed.
    bool readAhead() { return drugInfo().ok() && checkup().ok(); }

    const Result<std::optional<DrugInfoPdf>>& drugInfo()
    {
        if (!m_drugInfo)
            m_drugInfo.emplace(ReadDrugInfoPdf(m_patientId, m_patientName));
        return *m_drugInfo;
    }

    const Result<CheckupMonth>& checkup()
    {
        if (!m_checkup)
            m_checkup.emplace(CheckupMonthFromPdf(m_patientId));
        return *m_checkup;
    }

private:
    QString m_patientId;
    QString m_patientName;
    std::optional<Result<std::optional<DrugInfoPdf>>> m_drugInfo;
    std::optional<Result<CheckupMonth>> m_checkup;
};

} // namespace

void LoadCheckupDates(OrcaClient& orca, TainHistory& history, const QString& patientId)
{
    if (isBlank(patientId))
        return;
    AnswerAhead answer = startCheckups(orca, patientId);
    takeCheckups(history, answer);
}

void LoadOnlineMedGet(OrcaClient& orca, TainHistory& history, const QString& patientId, const QString& selfInstCd,
                      const QDate& today)
{
    if (isBlank(patientId))
        return;
    std::vector<AnswerAhead> answers = startMedicalInformation(orca, patientId, today);
    takeMedicalInformation(history, selfInstCd, answers);
}

bool LoadTainHistory(OrcaClient& orca, TainHistory& history, const QString& patientId, const QString& selfInstCd,
                     const QDate& today)
{
    if (!beginTainHistory(history, patientId))
        return false;

    // Everything else waits for the summary: without its answer nothing further is asked.
    const Result<OrcaAnswer> summaryAnswer = requestDrugSummary(orca, patientId);
    if (!summaryAnswer)
        return false;
    const DrugSummary summary = ParseOnlineDrugGet01(summaryAnswer->text, selfInstCd);
    applyDrugSummary(history, summary);
    WriteLog(summary.logLine);

    history.FMonthList = tainDetailMonths(history.FMonthList, today);
    WriteLog(drugGet02MonthsLogLine(history.FMonthList));

    // The detail months, the checkups and the medical information depend on nothing but the
    // patient and today: they go out together and are read in this order.
    std::vector<Pending<std::optional<DrugDetail>>> details;
    for (const QString& month : std::as_const(history.FMonthList)) {
        details.push_back(
            orca.start<std::optional<DrugDetail>>([&orca, patientId, month]() -> std::optional<DrugDetail> {
                const Result<OrcaAnswer> answer = requestDrugDetail(orca, patientId, month);
                if (!answer)
                    return std::nullopt; // this month contributes nothing; the others are still asked for
                return ParseOnlineDrugGet02(answer->text, month);
            }));
    }
    AnswerAhead checkups = startCheckups(orca, patientId);
    std::vector<AnswerAhead> medicalInformation = startMedicalInformation(orca, patientId, today);

    for (Pending<std::optional<DrugDetail>>& pending : details) {
        const std::optional<DrugDetail> detail = pending.take();
        if (!detail)
            continue;
        // Records read before a reading error stay.
        history.FPrescList.append(detail->prescriptions);
        if (!detail->logLine.isEmpty())
            WriteLog(detail->logLine);
    }
    takeCheckups(history, checkups);
    takeMedicalInformation(history, selfInstCd, medicalInformation);
    return true;
}

PatientPanes::PatientPanes(OrcaClient& orca, ReceptionList& list, const Clock& clock)
    : m_selfRequests(selfHistoryRequests(orca))
    , m_orca(orca)
    , m_list(list)
    , m_clock(clock)
{
    context.today = m_clock.today();
    tainPanel.ResetInstitutionGrid(context);
    self.ResetForWindow(context.today);
}

void PatientPanes::useSettings(const ActionSettings& settings)
{
    m_settings = settings;
    m_orca.useSettings(settings);
}

Result<void> PatientPanes::OpenPatient(const QString& id, const QString& name)
{
    FPatientID = id;
    FPatientName = name;
    FBirthDate.clear();
    Label1 = FPatientID;
    Label2 = FPatientName;
    LabelAge.clear();

    // Nothing of the previous patient stays under this one's name, whichever step stops the
    // opening: its lists, both memos, the grid, the labels, the hint, the detail and all modes.
    tain = TainHistory();
    FTainMonth.clear();
    duplicateHints.clear();
    self.ResetForPatient();

    // The own institution code and DUPCHECK of the action's settings, never read again during
    // the opening or at a redraw of the pane.
    const QString selfInstCd = m_settings.institutionCode;
    duplicateHintShown = m_settings.duplicateHintShown;
    m_list.setSelfInstCd(selfInstCd);
    const QDate today = m_clock.today();
    context.selfInstCd = selfInstCd;
    context.today = today;
    // The checkup PDF of this patient, looked up when ORCA reports no checkup.
    context.checkupMonthFromPdf = [patientId = id] { return CheckupMonthFromPdf(patientId); };
    tainPanel.ResetForPatient(context);

    // The own-clinic history comes after the other institutions' steps, which may stop the
    // opening only at a PDF that cannot be read. With the PDFs read first and readable, it is
    // sure to be shown and goes ahead beside the other-institution requests; otherwise it
    // waits until those steps are done.
    OpeningPdfs pdfs(id, name);
    Pending<SelfHistory> selfAhead;
    if (m_orca.connections() > 1 && pdfs.readAhead())
        selfAhead = startSelfHistory(id, today);

    const bool answered = LoadTainHistory(m_orca, tain, id, selfInstCd, today);
    FBirthDate = tain.FBirthDate;
    if (answered) {
        const Result<std::optional<DrugInfoPdf>>& drugInfoPdf = pdfs.drugInfo();
        if (!drugInfoPdf)
            return drugInfoPdf.error();
        if (const Result<void> added =
                AddPdfConsultationHistory(*drugInfoPdf, selfInstCd, tain.FPrescList, tain.FMedInstMonths);
            !added)
            return added.error();
        tain.FDrugLoadOK = true;
        // The overview of the opening takes the checkup PDF as read above; a later redraw
        // looks it up again.
        TainPanelContext opening = context;
        opening.checkupMonthFromPdf = [&pdfs] { return pdfs.checkup(); };
        if (const Result<void> shown = tainPanel.ShowTainOverview(tain, opening); !shown)
            return shown;
        duplicateHints = DuplicateHint::find(tain.FPrescList, today);
    }

    if (!selfAhead.valid())
        selfAhead = startSelfHistory(id, today);
    self = selfAhead.take();

    // The patient-list mark from what was loaded (left as it is when the summary failed).
    m_list.UpdateOpenedPatientMark(FPatientID, tain);

    LabelAge = ShowPatientAge(FBirthDate, today);
    return {};
}

Result<void> PatientPanes::GridPatientDblClick()
{
    const StringGrid& grid = m_list.grid();
    const int row = m_list.selectedRow();
    if (row <= 0 || row >= grid.rowCount())
        return {};
    return OpenPatient(grid.cell(1, row), grid.cell(2, row));
}

Pending<SelfHistory> PatientPanes::startSelfHistory(const QString& id, const QDate& today)
{
    // The work fills a copy of the history as it stands; nothing changes the history before
    // the copy is taken back.
    return m_orca.start<SelfHistory>([shown = self, id, today, requests = &m_selfRequests]() mutable {
        // Its look-back, one month after another, is the opening's longest chain.
        const LongestChainScope chain;
        shown.ShowSelfHistory(id, today, *requests);
        return shown;
    });
}

const TainPanelContext& PatientPanes::currentContext()
{
    context.today = m_clock.today();
    context.selfInstCd = m_list.selfInstCd();
    return context;
}

Result<void> PatientPanes::BtnTainAllClick()
{
    return tainPanel.BtnTainAllClick(FPatientID, tain, currentContext());
}

Result<void> PatientPanes::BtnBackClick()
{
    return tainPanel.BtnBackClick(tain, currentContext());
}

void PatientPanes::GridInstitutionDblClick(int row)
{
    tainPanel.GridInstitutionDblClick(row, tain, currentContext());
}

int PatientPanes::institutionRow(const QString& name) const
{
    const QString wanted = trimText(name);
    const StringGrid& grid = tainPanel.GridInstitution;
    for (int r = 1; r < grid.rowCount(); ++r) {
        if (trimText(grid.cell(0, r)) == wanted)
            return r;
    }
    return -1;
}

void PatientPanes::BtnSelfPrevMonthClick()
{
    self.BtnSelfPrevMonthClick(FPatientID, m_clock.today(), m_selfRequests);
}

void PatientPanes::BtnSelfNextMonthClick()
{
    self.BtnSelfNextMonthClick(FPatientID, m_clock.today(), m_selfRequests);
}

void PatientPanes::BtnSelfAllClick()
{
    self.BtnSelfAllClick(FPatientID, m_clock.today(), m_selfRequests);
}

void PatientPanes::ShowSelfMonth(const QString& month)
{
    self.FSelfAllMode = false;
    self.FSelfMonth = month;
    self.RefreshSelfHistory(FPatientID, m_clock.today(), m_selfRequests);
}

PatientPanes::SearchResult PatientPanes::SearchByChartNumber(const QString& id)
{
    SearchResult result;
    const ChartNumberSearch found = ::SearchByChartNumber(m_orca.url(), id, [this, &id](const QString&) {
        // The ID as typed, percent-encoded in the URL by the request layer.
        const Result<OrcaAnswer> answer = requestPatient(m_orca, id);
        return answer ? std::optional<QByteArray>(answer->text) : std::nullopt;
    });
    if (found.message) {
        result.message = found.message;
        return result;
    }

    m_list.ShowSearchResult({{found.id, found.name}});
    m_list.selectPatient(found.id);
    if (const Result<void> cached = ReceptionList::AddToPatientCache(found.id, found.name); !cached) {
        result.error = cached.error();
        return result;
    }
    FTainMonth.clear();
    result.opened = true;
    if (const Result<void> opened = OpenPatient(found.id, found.name); !opened) {
        result.error = opened.error();
        return result;
    }
    if (const std::optional<TainMonthAfterSearch> month = tainMonthAfterSearch(tain.FMonthList)) {
        FTainMonth = month->FTainMonth;
        tainPanel.LabelTainMonth = month->LabelTainMonth;
    }
    return result;
}

PatientPanes::SearchResult PatientPanes::SearchByName(const QString& text)
{
    const Result<FileContent> read = readWholeFile(ReceptionList::PatientCachePath());
    if (!read)
        return SearchResult{std::nullopt, false, read.error()};
    const NameSearch found = ::SearchByName(read->exists ? std::optional<QByteArray>(read->bytes) : std::nullopt, text);
    if (found.message)
        return SearchResult{found.message, false, {}};
    if (found.chartNumber)
        return SearchByChartNumber(*found.chartNumber);

    QList<std::pair<QString, QString>> rows;
    for (const PatientMatch& match : found.matches)
        rows.append({match.id, match.name});
    m_list.ShowSearchResult(rows);
    m_list.UpdatePatientMarks();
    return {};
}

QString memoDisplayText(const QString& memoText)
{
    QString text = memoText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text;
}

QString PatientPanes::tainReport() const
{
    QString out;
    const StringGrid& grid = tainPanel.GridInstitution;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.colCount(); ++c)
            cells << grid.cell(c, r);
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    out += QStringLiteral("--\n");
    out += memoDisplayText(tainPanel.MemoTain);
    out += QStringLiteral("--\n");
    out += LabelAge + QLatin1Char('\n');
    return out;
}

QString PatientPanes::selfReport() const
{
    return self.header.LabelSelfMonth + QStringLiteral("\n--\n") + memoDisplayText(self.memoText());
}
