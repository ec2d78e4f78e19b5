// SPDX-License-Identifier: MIT
// The patient list of the drug-information window.
#include "ReceptionList.h"

#include "PatientCacheFile.h"
#include "TainHistory.h"

#include "core/Clock.h"
#include "core/Dpi.h"
#include "core/LineSplitter.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "core/Ui.h"
#include "orca/OrcaClient.h"
#include "orca/OrcaRequests.h"
#include "orca/Pending.h"
#include "orca/answers/CheckupDates.h"
#include "orca/answers/DrugInformation.h"
#include "orca/answers/ReceptionAnswer.h"
#include "platform/AtomicFile.h"

#include <QSet>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

const QString kNoUrlWarning = QStringLiteral("WebORCAの設定がされていません。設定してください。");

} // namespace

ReceptionList::ReceptionList(OrcaClient& orca, Ui& ui, const Clock& clock, ReceptionListView view)
    : m_orca(orca)
    , m_ui(ui)
    , m_clock(clock)
    , m_view(std::move(view))
    , m_grid(2, 4)
    , m_currentDate(clock.today())
{
    InitPatientGrid();
    ShowListState();
}

void ReceptionList::repaint() const
{
    if (m_view.repaint)
        m_view.repaint();
}

int ReceptionList::ScaleForDpi(int n, int pixelsPerInch)
{
    return ::ScaleForDpi(n, pixelsPerInch);
}

int ReceptionList::ScaleForDpi(int n) const
{
    return ScaleForDpi(n, m_pixelsPerInch);
}

int ReceptionList::GridRowHeight(const std::function<int(const QString&)>& textHeight) const
{
    // Without a screen the grid's font (12 pixels at 96 dpi) is taken as 15 pixels high.
    const int text = textHeight ? textHeight(QStringLiteral("Ａｇ")) : ScaleForDpi(15);
    return std::max(text + ScaleForDpi(6), ScaleForDpi(20));
}

QString ReceptionList::PatientCachePath()
{
    return patientCachePath();
}

Result<void> ReceptionList::AddToPatientCache(const QString& id, const QString& name)
{
    PatientCacheFile cache(PatientCachePath());
    cache.add(id, name);
    if (const Result<int> added = cache.commit(); !added)
        return added.error();
    return {};
}

void ReceptionList::InitPatientGrid()
{
    if (m_view.suspendDrawing)
        m_view.suspendDrawing(true);
    struct Resume {
        const ReceptionList& list;
        ~Resume()
        {
            if (list.m_view.suspendDrawing)
                list.m_view.suspendDrawing(false);
            list.repaint();
        }
    } resume{*this};

    m_patients.clear();
    m_grid.setColCount(4);
    m_grid.setCell(0, 0, QString());
    m_grid.setCell(1, 0, QStringLiteral("カルテ番号"));
    m_grid.setCell(2, 0, QStringLiteral("患者氏名"));
    m_grid.setCell(3, 0, QStringLiteral("マイナ"));
    m_grid.colWidths = {ScaleForDpi(32), ScaleForDpi(96), ScaleForDpi(140), ScaleForDpi(56)};
    m_grid.fixedRows = 1;
    m_grid.fixedCols = 0;
    m_grid.defaultRowHeight = GridRowHeight(m_view.textHeight);
    renderGrid();
    // The rows are gone, and with them the selection: no row is selected until a row is
    // chosen again (by the user, or by selectPatient after a reload that remembers one).
    m_selectedRow = -1;
}

void ReceptionList::renderGrid()
{
    // An empty list still shows one empty row below the header, as the designed grid does.
    const int rows = static_cast<int>(m_patients.size());
    m_grid.setRowCount(std::max(rows, 1) + 1);
    if (rows == 0) {
        for (int col = 0; col < m_grid.colCount(); ++col)
            m_grid.setCell(col, 1, QString());
    }
    for (const Patient& patient : m_patients)
        renderRow(patient);
}

void ReceptionList::renderRow(const Patient& patient)
{
    m_grid.setCell(0, patient.row, QString::number(patient.row));
    m_grid.setCell(1, patient.row, patient.id);
    m_grid.setCell(2, patient.row, patient.name);
    m_grid.setCell(3, patient.row, patient.mark);
}

void ReceptionList::ShowSearchResult(const QList<std::pair<QString, QString>>& patients)
{
    InitPatientGrid();
    for (const auto& [id, name] : patients)
        m_patients.append(Patient{static_cast<int>(m_patients.size()) + 1, id, name, QString()});
    renderGrid();
    m_searchActive = true;
    repaint();
}

void ReceptionList::setListMode(int mode)
{
    m_listMode = mode;
    ShowListState();
}

void ReceptionList::ShowListState()
{
    if (m_listMode == 0) {
        m_listStateText = QStringLiteral("全て");
        m_listModeButtonText = QStringLiteral("受付中");
    } else if (m_listMode == 1) {
        m_listStateText = QStringLiteral("受付中");
        m_listModeButtonText = QStringLiteral("全て");
    } else {
        return;
    }
    if (m_view.showListState)
        m_view.showListState(m_listStateText, m_listModeButtonText);
}

Result<ReceptionList::LoadResult> ReceptionList::LoadReceptionList()
{
    // The URL is required even on premises, where the request goes to the server's address.
    if (!m_orca.hasUrl()) {
        m_ui.messageBox(Ui::MessageKind::Warning, kNoUrlWarning, Ui::Buttons::Ok);
        return LoadResult::NoUrl;
    }
    // One request for both list modes; the mode is applied to the answer.
    const Result<OrcaAnswer> answer = requestReceptionList(m_orca, m_currentDate);
    if (!answer)
        return LoadResult::RequestFailed;
    // The request layer hands back the text it saved: the file is not read a second time.
    if (const Result<void> parsed = ParseReceptionAnswer(answer->text); !parsed)
        return parsed.error();
    UpdatePatientMarks();
    return LoadResult::Loaded;
}

Result<bool> ReceptionList::ParseReceptionList(const QString& responseFile)
{
    const Result<FileContent> read = readWholeFile(responseFile);
    if (!read)
        return read.error();
    if (!read->exists)
        return false;
    if (const Result<void> parsed = ParseReceptionAnswer(read->bytes); !parsed)
        return parsed.error();
    return true;
}

Result<void> ReceptionList::ParseReceptionAnswer(const QByteArray& bytes)
{
    InitPatientGrid();

    PatientCacheFile cache(PatientCachePath());
    QSet<QString> listed;
    for (const ReceptionRecord& record : ReadReceptionList(bytes)) {
        cache.add(record.id, record.name);
        if (m_listMode == 1 && !isBlank(record.accountTime))
            continue; // already billed
        // The first listed reception of a patient decides its row.
        if (listed.contains(record.id))
            continue;
        listed.insert(record.id);
        m_patients.append(Patient{static_cast<int>(m_patients.size()) + 1, record.id, record.name, QString()});
    }
    renderGrid();

    // Every reception with an ID feeds the patient cache, listed or not: one read and one
    // replacement of the file for the whole list.
    if (const Result<int> added = cache.commit(); !added)
        return added.error();
    return {};
}

void ReceptionList::UpdatePatientMarks()
{
    repaint();
    const BusyScope busy(m_ui);

    // The patients' requests run side by side, each patient's own requests one after another
    // (PatientMarks::compute). A row's requests start ahead only when the row is sure to ask
    // ORCA at its turn: no earlier row has its chart number (whose new mark could make it fresh)
    // and its remembered mark is stale for good. The rest (the freshness check, the cache, the
    // rows and their repaints) happens row by row in list order as the results are taken.
    using Computed = std::optional<PatientMarks::Computed>;
    const qsizetype count = m_patients.size();
    std::vector<Pending<Computed>> ahead(static_cast<size_t>(count));
    std::vector<bool> firstOfItsId(static_cast<size_t>(count));
    {
        QSet<QString> seen;
        for (qsizetype r = 0; r < count; ++r) {
            const QString id = trimText(m_patients.at(r).id);
            firstOfItsId[size_t(r)] = !id.isEmpty() && !seen.contains(id);
            seen.insert(id);
        }
    }
    const QString selfInstCd = m_selfInstCd;
    const int mostAhead = m_orca.mostAhead();
    int running = 0;    // started and not yet taken
    qsizetype next = 0; // the first row not yet looked at for starting ahead
    const auto startAhead = [&] {
        const QDateTime now = m_clock.now();
        for (; next < count && running < mostAhead; ++next) {
            const QString id = trimText(m_patients.at(next).id);
            if (!firstOfItsId[size_t(next)] || !m_marks.staleFromNowOn(id, now))
                continue;
            ahead[size_t(next)] = m_orca.start<Computed>(
                [&orca = m_orca, id, selfInstCd] { return PatientMarks::compute(orca, id, selfInstCd); });
            ++running;
        }
    };

    for (qsizetype r = 0; r < count; ++r) {
        startAhead();
        Patient& patient = m_patients[r];
        const QString id = trimText(patient.id);
        if (id.isEmpty())
            continue;

        if (const std::optional<QString> fresh = m_marks.freshMark(id, m_clock.now())) {
            // Never a row started ahead: its mark was stale for good.
            if (!fresh->isEmpty()) {
                patient.mark = *fresh;
                renderRow(patient);
            }
            continue;
        }

        Pending<Computed>& started = ahead[size_t(r)];
        Computed computed;
        if (started.valid()) {
            --running;
            computed = started.take();
        } else {
            computed = PatientMarks::compute(m_orca, id, m_selfInstCd);
        }
        if (!computed)
            continue; // tried again at the next load
        if (!computed->mark.isEmpty()) {
            patient.mark = computed->mark;
            renderRow(patient);
        }
        // A failed checkup request leaves the mark on screen but unremembered.
        if (computed->cacheable)
            m_marks.remember(id, computed->mark, m_clock.now());
        repaint();
    }
}

void ReceptionList::UpdateOpenedPatientMark(const QString& patientId, const TainHistory& loaded)
{
    if (isBlank(patientId) || !loaded.FDrugLoadOK)
        return;
    // Keyed as the list's rows are looked up: the chart number trimmed.
    const QString mark = PatientMarks::openedMark(loaded);
    m_marks.remember(trimText(patientId), mark, m_clock.now());
    if (m_selectedRow > 0 && m_selectedRow <= m_patients.size()) {
        Patient& patient = m_patients[m_selectedRow - 1];
        patient.mark = mark;
        renderRow(patient);
        repaint();
    }
}

const ReceptionList::Patient* ReceptionList::selectedPatient() const
{
    if (m_selectedRow > 0 && m_selectedRow <= m_patients.size())
        return &m_patients.at(m_selectedRow - 1);
    return nullptr;
}

QString ReceptionList::selectedPatientId() const
{
    const Patient* patient = selectedPatient();
    return patient ? patient->id : QString();
}

bool ReceptionList::selectPatient(const QString& id)
{
    for (const Patient& patient : m_patients) {
        if (patient.id == id) {
            m_selectedRow = patient.row;
            repaint();
            return true;
        }
    }
    return false;
}

Result<void> ReceptionList::BtnKaikeiMiClick()
{
    // A search result is abandoned.
    if (m_view.clearSearch)
        m_view.clearSearch();
    m_searchActive = false;
    setListMode(1 - m_listMode);
    const QString remembered = selectedPatientId();
    if (const Result<LoadResult> loaded = LoadReceptionList(); !loaded)
        return loaded.error();
    if (!remembered.isEmpty())
        selectPatient(remembered);
    return {};
}
