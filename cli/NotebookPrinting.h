// SPDX-License-Identifier: MIT
// How `print` reaches the printer. The printing code needs Qt Gui and Print Support, which
// every other command would pay for at start-up; tolvane-cli loads it from a module of its own
// (tolvane-cli-print.so, beside the program) only when `print` runs.
#pragma once

#include "base/Result.h"

#include <QString>

#include <functional>
#include <optional>

// Prints the memo's sheet on the default printer, or lays it out into `pdfPath` when given.
using NotebookPrinting = std::function<Result<void>(const QString& memoText, const QString& institutionName,
                                                    const std::optional<QString>& pdfPath)>;

// The C entry points of the print module.
using MakeGuiApplicationFunction = void* (*)(int* argc, char** argv);
using PrintNotebookFunction = bool (*)(const QString* memoText, const QString* institutionName,
                                       const QString* pdfPathOrNull, QString* error);
inline constexpr char kMakeGuiApplicationSymbol[] = "tolvaneCliMakeGuiApplication";
inline constexpr char kPrintNotebookSymbol[] = "tolvaneCliPrintNotebook";
