// SPDX-License-Identifier: MIT
// The other-institution panes of the drug-information window without widgets: the
// consultation-history grid GridInstitution (one row per institution, one column per month,
// the marks "○", "*" and "T") and the memo MemoTain with its bar. The window draws what this
// holds; the command line and the tests read it.
#pragma once

#include "TainHistory.h"

#include "core/StringGrid.h"
#include "pdf/PatientPdfs.h"

#include <QDate>
#include <QString>

#include <functional>

// Marks of the grid.
inline constexpr char16_t kPrescriptionMark[] = u"○"; // a dispensing day in the drug information
inline constexpr char16_t kVisitMark[] = u"*";        // a visit known from a summary, medical information or PDF
inline constexpr char16_t kCheckupMark[] = u"T";      // a specific health checkup

// What the panel needs from its surroundings: the screen, the grid's font and the clinic.
struct TainPanelContext {
    QString selfInstCd; // [PARAMA] KIKANCD, trimmed
    QDate today;
    int pixelsPerInch = 96;
    int rowHeight = 21; // GridRowHeight of GridInstitution
    int gridLineWidth = 1;
    int horizontalScrollBarHeight = 17;
    // Width of a text in the grid's font; without it a text counts 12 design pixels per
    // UTF-16 unit (the grid's 12-pixel font, full-width Japanese).
    std::function<int(const QString&)> textWidth;
    // The checkup month of the patient's checkup PDF; asked only when ORCA reported no
    // checkup. Without it there is no PDF.
    std::function<Result<CheckupMonth>()> checkupMonthFromPdf;
};

// The sizes FitInstitutionGridHeight gives the grid and its top area PanelTopGrid.
struct InstitutionGridFit {
    int rowHeight = 0;   // every row and the default row height
    int visibleRows = 2; // rows the top area has room for (2 to 10)
    int panelHeight = 0; // height of PanelTopGrid (which also holds the label "受診歴")
    bool verticalScrollBar = false;
    bool horizontalScrollBar = true;
};

// The header of a month column: "2024-05" reads "24/05"; any other text stays as it is.
QString monthColumnHeader(const QString& month);

// Sizes for a grid of `rowCount` rows.
InstitutionGridFit FitInstitutionGridHeight(int rowCount, const TainPanelContext& context);

class TainPanel final {
public:
    // --- State ---
    bool FTainDetailMode = false;
    bool FTainAllMode = false;
    QString FSelectedInst;

    // --- What the controls show ---
    StringGrid GridInstitution;
    InstitutionGridFit gridFit;
    QString MemoTain;
    QString LabelTainName;
    // Emptied by the detail view; the overview leaves it to the patient search.
    QString LabelTainMonth;
    bool BtnBackVisible = false;
    bool BtnTainAllVisible = true;
    QString BtnTainAllCaption = QStringLiteral("全て");

    // The grid's empty header: 2 columns, 2 rows, "医療機関名", widths s(160) and s(56).
    void ResetInstitutionGrid(const TainPanelContext& context);
    // BtnTainAll: visible outside the detail view; "半年間" while everything is shown.
    void UpdateTainAllButton();

    // Before a patient's history is loaded: the overview mode with nothing in it (neither
    // detail nor all mode, "戻る" hidden, empty labels, empty grid header, empty memo).
    // Whatever the previous patient showed is gone.
    void ResetForPatient(const TainPanelContext& context);

    // Rebuilds the grid and shows the overview text. Fails with the error of a checkup PDF that
    // could not be read (the overview then stops there, as the window's error box expects).
    Result<void> ShowTainOverview(const TainHistory& history, const TainPanelContext& context);
    // All dispensing days of FSelectedInst; the grid stays as it is.
    void ShowTainDetail(const TainHistory& history, const TainPanelContext& context);

    // Event handlers. Each fails with the error of ShowTainOverview where it redraws.
    Result<void> BtnTainAllClick(const QString& patientId, const TainHistory& history, const TainPanelContext& context);
    Result<void> BtnBackClick(const TainHistory& history, const TainPanelContext& context);
    // The selection may always move; nothing depends on it.
    bool GridInstitutionSelectCell(int col, int row) const;
    // `row` is the grid row under the mouse pointer, -1 outside the cells. A row below the
    // header takes its column-0 text, trimmed, as FSelectedInst and shows its detail when
    // that text is not empty.
    void GridInstitutionDblClick(int row, const TainHistory& history, const TainPanelContext& context);
};
