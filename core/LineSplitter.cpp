// SPDX-License-Identifier: MIT
// Lines ended by CR LF, LF or CR.
#include "LineSplitter.h"

QStringList splitLines(QStringView text)
{
    QStringList lines;
    forEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}
