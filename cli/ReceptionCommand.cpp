// SPDX-License-Identifier: MIT
// reception: the day's patient list with marks.
#include "ReceptionCommand.h"

#include "CommandTable.h"

#include "core/ActionSettings.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "druginfo/ReceptionList.h"
#include "orca/ClientCertificate.h"
#include "orca/OrcaClient.h"

namespace {

const QString kListFailed = QStringLiteral("受付一覧を取得できませんでした。");

} // namespace

int runReception(const QStringList& args, QTextStream& out, QTextStream& err, Ui& ui, const Clock& clock)
{
    QDate day = clock.today();
    bool openOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString dateText;
        if (arg == QLatin1String("--open-only")) {
            openOnly = true;
            continue;
        } else if (arg == QLatin1String("--date") && i + 1 < args.size()) {
            dateText = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--date="))) {
            dateText = arg.mid(7);
        } else {
            return kCliUsageError;
        }
        day = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || dateText.size() != 10) {
            err << QStringLiteral("日付は YYYY-MM-DD で指定してください: ") << dateText << '\n';
            return kCliUsageError;
        }
    }

    // The window's connection: settings read from user.ini once for the command, the client
    // certificate chosen from the personal store when a server asks for one.
    const ActionSettings settings = ActionSettings::read();
    const ActionScope action(settings);
    OrcaClient orca;
    orca.useSettings(settings);
    orca.setClientCertificateProvider(makeClientCertificateProvider());

    ReceptionList list(orca, ui, clock);
    list.setSelfInstCd(settings.institutionCode);
    list.setCurrentDate(day);
    list.setListMode(openOnly ? 1 : 0);

    const Result<ReceptionList::LoadResult> loaded = list.LoadReceptionList();
    if (!loaded) {
        err << loaded.error().message << '\n';
        return 1;
    }
    switch (loaded.value()) {
    case ReceptionList::LoadResult::Loaded:
        break;
    case ReceptionList::LoadResult::NoUrl:
        return 1; // the warning went through the Ui
    case ReceptionList::LoadResult::RequestFailed:
        err << kListFailed << '\n';
        return 1;
    }

    const StringGrid& grid = list.grid();
    for (int r = 1; r < grid.rowCount(); ++r) {
        if (isBlank(grid.cell(1, r)))
            continue; // the empty row of an empty day
        out << recordLine({grid.cell(0, r), grid.cell(1, r), grid.cell(2, r), grid.cell(3, r)}) << '\n';
    }
    return 0;
}
