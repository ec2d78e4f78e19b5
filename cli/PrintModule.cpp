// SPDX-License-Identifier: MIT
// The print module of tolvane-cli: the GUI application that printing measures text with, and
// the notebook sheet on the printer or into a PDF file. Loaded only by `print`.
#include "NotebookPrinting.h"

#include "druginfo/NotebookPrinter.h"

#include <QGuiApplication>

extern "C" Q_DECL_EXPORT void* tolvaneCliMakeGuiApplication(int* argc, char** argv)
{
    // Offscreen: printing opens no window and must work from cron without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT bool tolvaneCliPrintNotebook(const QString* memoText, const QString* institutionName,
                                                      const QString* pdfPathOrNull, QString* error)
{
    const Result<void> printed = pdfPathOrNull ? printNotebookToPdf(*memoText, *institutionName, *pdfPathOrNull)
                                               : printNotebookToDefaultPrinter(*memoText, *institutionName);
    if (!printed)
        *error = printed.error().message;
    return printed.ok();
}
