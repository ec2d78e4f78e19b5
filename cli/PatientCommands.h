// SPDX-License-Identifier: MIT
// patient, self, search: what the drug-information window shows for a patient, printed.
#pragma once

#include "NotebookPrinting.h"

#include <QStringList>
#include <QTextStream>

class Clock;
class Ui;

// patient ID [--all] [--detail NAME]: opens the patient as a double-click does and prints the
// institution grid (a line per row, cells separated by TAB), "--", the other-institution memo
// (the half-year overview; the all-months overview with --all; the detail of the institution
// NAME with --detail), "--" and the age. Exit 1 for an unknown NAME or an error the window
// shows in a box.
int runPatient(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock);

// duplicates ID: opens the patient as `patient ID` does and prints the duplicate-medication
// hints, one line per ingredient and institution: ingredient TAB institution name TAB the
// first and the last day of that institution's latest overlapping supply, "yyyy-mm-dd".
// Nothing when there is none. Exit 1 with the message when the opening fails.
int runDuplicates(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock);

// self ID [--month YYYY-MM | --all]: opens the patient and prints the own-clinic month label,
// "--" and the own-clinic memo, after moving to the month or to the all mode when asked.
int runSelf(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock);

// search --id ID | --name TEXT: the search of the window; prints the rows shown
// ("n TAB ID TAB name TAB mark"), and when a patient was opened an empty line and what
// `patient ID` prints. Each message box of the search exits 1 with its text; a blank text
// exits 2.
int runSearch(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock);

// print --self ID [--month YYYY-MM | --all] [--pdf FILE], print --tain ID [--all | --detail NAME]
// [--pdf FILE]: opens the patient as `self` or `patient` does and prints that memo as the
// window's 印刷 button prints it: on the default printer, or with --pdf laid out for it into
// the PDF file (A4, 600 dots per inch). Prints nothing on standard output. Exit 1 with the message when there is nothing to print,
// no printer, or the job failed. Needs a QGuiApplication.
int runPrint(const QStringList& args, QTextStream& err, Ui& ui, const Clock& clock,
             const NotebookPrinting& printNotebook);
