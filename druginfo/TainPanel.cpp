// SPDX-License-Identifier: MIT
// The other-institution panes without widgets.
#include "TainPanel.h"

#include "DrugText.h"
#include "orca/answers/InstitutionCodes.h"

#include "core/Dpi.h"
#include "core/TextRules.h"
#include "pdf/IsMedicalInstitutionName.h"

#include <algorithm>

namespace {

const QString kInstitutionHeader = QStringLiteral("医療機関名");
const QString kCheckupRow = QStringLiteral("特定健診");
const QString kOtherInstitutions = QStringLiteral("他院");

struct RowEntry {
    QString name;
    QString code;
};

// "yyyy-mm" of a PrescDate "yyyymmdd".
QString prescMonth(const QString& prescDate)
{
    return prescDate.mid(0, 4) + QLatin1Char('-') + prescDate.mid(4, 2);
}

// "yyyy-mm" of a date "yyyy-mm-dd".
QString dateMonth(const QString& date)
{
    return date.mid(0, 4) + QLatin1Char('-') + date.mid(5, 2);
}

// Splits an institution-month pair at its first separator; false without one.
bool splitPair(const QString& pair, QChar separator, QString* name, QString* month)
{
    const qsizetype at = pair.indexOf(separator);
    if (at < 0)
        return false;
    *name = pair.left(at);
    *month = pair.mid(at + 1);
    return true;
}

int findRowIgnoringCase(const QList<RowEntry>& rows, const QString& name)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (equalsIgnoreAsciiCase(rows.at(i).name, name))
            return i;
    }
    return -1;
}

int findRowExactly(const QList<RowEntry>& rows, const QString& name)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace

QString monthColumnHeader(const QString& month)
{
    if (month.size() == 7 && month.at(4) == QLatin1Char('-'))
        return month.mid(2, 2) + QLatin1Char('/') + month.mid(5, 2);
    return month;
}

InstitutionGridFit FitInstitutionGridHeight(int rowCount, const TainPanelContext& context)
{
    const auto s = [&](int n) { return ScaleForDpi(n, context.pixelsPerInch); };
    InstitutionGridFit fit;
    fit.rowHeight = context.rowHeight;
    fit.visibleRows = std::clamp(rowCount, 2, 10);
    fit.panelHeight = context.gridLineWidth + fit.visibleRows * (context.rowHeight + context.gridLineWidth)
        + context.horizontalScrollBarHeight + s(8) + s(30);
    fit.verticalScrollBar = rowCount > 10;
    fit.horizontalScrollBar = true;
    return fit;
}

void TainPanel::ResetInstitutionGrid(const TainPanelContext& context)
{
    const auto s = [&](int n) { return ScaleForDpi(n, context.pixelsPerInch); };
    GridInstitution = StringGrid(2, 2);
    GridInstitution.setCell(0, 0, kInstitutionHeader);
    GridInstitution.colWidths = {s(160), s(56)};
    GridInstitution.fixedRows = 1;
    GridInstitution.fixedCols = 1;
    GridInstitution.defaultRowHeight = context.rowHeight;
    GridInstitution.selectedRow = -1;
}

void TainPanel::UpdateTainAllButton()
{
    BtnTainAllVisible = !FTainDetailMode;
    BtnTainAllCaption = FTainAllMode ? QStringLiteral("半年間") : QStringLiteral("全て");
}

void TainPanel::ResetForPatient(const TainPanelContext& context)
{
    FTainDetailMode = false;
    FTainAllMode = false;
    FSelectedInst.clear();
    BtnBackVisible = false;
    LabelTainName.clear();
    LabelTainMonth.clear();
    UpdateTainAllButton();
    ResetInstitutionGrid(context);
    MemoTain.clear();
}

Result<void> TainPanel::ShowTainOverview(const TainHistory& history, const TainPanelContext& context)
{
    const auto s = [&](int n) { return ScaleForDpi(n, context.pixelsPerInch); };
    FTainDetailMode = false;
    BtnBackVisible = false;
    LabelTainName = kOtherInstitutions;
    UpdateTainAllButton();
    ResetInstitutionGrid(context);

    // Rows in order of first appearance; month columns, each month once.
    QList<RowEntry> rows;
    QStringList months;
    for (const TPrescription& p : history.FPrescList) {
        if (isOwnClinicCode(p.InstitutionCd, context.selfInstCd))
            continue;
        // A pharmacy may open a row; it never gets a "○".
        if (findRowIgnoringCase(rows, p.InstitutionName) < 0)
            rows.append({p.InstitutionName, p.InstitutionCd});
        addUnlessPresent(months, prescMonth(p.PrescDate));
    }
    const auto forEachPair = [&history](const std::function<void(const QString&, const QString&)>& use) {
        QString name, month;
        for (const QString& pair : history.FInstMonthMap) {
            if (splitPair(pair, QLatin1Char('|'), &name, &month))
                use(name, month);
        }
        for (const QString& pair : history.FMedInstMonths) {
            if (splitPair(pair, QLatin1Char('='), &name, &month))
                use(name, month);
        }
    };
    forEachPair([&](const QString& name, const QString& month) {
        if (!IsMedicalInstitutionName(name))
            return;
        if (findRowIgnoringCase(rows, name) < 0)
            rows.append({name, QString()});
        addUnlessPresent(months, month);
    });

    bool checkupPdf = false;
    QString checkupPdfMonth;
    if (!history.FTkkDates.isEmpty()) {
        for (const QString& date : history.FTkkDates)
            addUnlessPresent(months, dateMonth(date));
    } else if (context.checkupMonthFromPdf) {
        const Result<CheckupMonth> pdf = context.checkupMonthFromPdf();
        if (!pdf)
            return pdf.error();
        checkupPdf = pdf->found;
        checkupPdfMonth = pdf->month;
        if (checkupPdf && !checkupPdfMonth.isEmpty())
            addUnlessPresent(months, checkupPdfMonth);
    }
    std::sort(months.begin(), months.end(), [](const QString& a, const QString& b) { return a > b; });

    StringGrid& grid = GridInstitution;
    grid.setColCount(std::max(int(months.size()) + 1, 2));
    grid.setRowCount(int(rows.size()) + 1);
    grid.fixedCols = rows.isEmpty() ? 0 : 1;
    grid.setCell(0, 0, kInstitutionHeader);
    for (int i = 0; i < months.size(); ++i) {
        grid.setCell(i + 1, 0, monthColumnHeader(months.at(i)));
        grid.colWidths[i + 1] = s(56);
    }
    for (int i = 0; i < rows.size(); ++i)
        grid.setCell(0, i + 1, rows.at(i).name);

    int nameWidth = s(120);
    for (const RowEntry& row : rows) {
        const int width = context.textWidth ? context.textWidth(row.name) : int(row.name.size()) * s(12);
        nameWidth = std::max(nameWidth, width + s(16));
    }
    grid.colWidths[0] = std::min(nameWidth, s(360));

    const auto column = [&months](const QString& month) { return int(months.indexOf(month)) + 1; };
    for (const TPrescription& p : history.FPrescList) {
        if (isOwnClinicCode(p.InstitutionCd, context.selfInstCd) || isPharmacyCode(p.InstitutionCd))
            continue;
        const int row = findRowExactly(rows, p.InstitutionName);
        const int col = column(prescMonth(p.PrescDate));
        if (row >= 0 && col > 0)
            grid.setCell(col, row + 1, QString::fromUtf16(kPrescriptionMark));
    }
    forEachPair([&](const QString& name, const QString& month) {
        const int row = findRowExactly(rows, name);
        const int col = column(month);
        if (row >= 0 && col > 0 && isBlank(grid.cell(col, row + 1)))
            grid.setCell(col, row + 1, QString::fromUtf16(kVisitMark));
    });

    if (!history.FTkkDates.isEmpty() || checkupPdf) {
        const int row = grid.rowCount();
        grid.setRowCount(row + 1);
        grid.setCell(0, row, kCheckupRow);
        for (const QString& date : history.FTkkDates) {
            if (const int col = column(dateMonth(date)); col > 0)
                grid.setCell(col, row, QString::fromUtf16(kCheckupMark));
        }
        if (checkupPdf && !checkupPdfMonth.isEmpty()) {
            if (const int col = column(checkupPdfMonth); col > 0)
                grid.setCell(col, row, QString::fromUtf16(kCheckupMark));
        }
    }

    gridFit = FitInstitutionGridHeight(grid.rowCount(), context);
    grid.defaultRowHeight = gridFit.rowHeight;

    MemoTain =
        BuildTainText(history.FPrescList, QString(), context.selfInstCd, true, !FTainAllMode, false, context.today);
    return {};
}

void TainPanel::ShowTainDetail(const TainHistory& history, const TainPanelContext& context)
{
    FTainDetailMode = true;
    BtnBackVisible = true;
    LabelTainName = FSelectedInst;
    LabelTainMonth.clear();
    UpdateTainAllButton();
    MemoTain = BuildTainText(history.FPrescList, FSelectedInst, QString(), false, false, true, context.today);
}

Result<void> TainPanel::BtnTainAllClick(const QString& patientId, const TainHistory& history,
                                        const TainPanelContext& context)
{
    FTainAllMode = !FTainAllMode;
    UpdateTainAllButton();
    if (isBlank(patientId))
        return {};
    return ShowTainOverview(history, context);
}

Result<void> TainPanel::BtnBackClick(const TainHistory& history, const TainPanelContext& context)
{
    return ShowTainOverview(history, context);
}

bool TainPanel::GridInstitutionSelectCell(int, int) const
{
    return true;
}

void TainPanel::GridInstitutionDblClick(int row, const TainHistory& history, const TainPanelContext& context)
{
    if (row <= 0 || row >= GridInstitution.rowCount())
        return;
    FSelectedInst = trimText(GridInstitution.cell(0, row));
    if (!FSelectedInst.isEmpty())
        ShowTainDetail(history, context);
}
