// SPDX-License-Identifier: MIT
// reception: the day's patient list with marks, as the drug-information window loads it.
#pragma once

#include <QStringList>
#include <QTextStream>

class Clock;
class Ui;

// reception [--date YYYY-MM-DD] [--open-only]: loads the reception list of the day (default
// today) with the settings of the installation folder, records its patients in
// PatientCache.csv, computes the marks, and prints "row TAB ID TAB name TAB mark" per
// patient row. Exit 0 (an empty day prints nothing), 1 when the list could not be loaded
// (the reason on `err`), 2 on wrong usage.
int runReception(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock);
