// SPDX-License-Identifier: MIT
// The trailing path delimiter of folder settings.
#include "PathDelimiter.h"

bool endsWithPathDelimiter(const QString& folder, PathStyle style)
{
    if (folder.endsWith(QLatin1Char('/')))
        return true;
    return style == PathStyle::Windows && folder.endsWith(QLatin1Char('\\'));
}

QString withTrailingDelimiter(const QString& folder, PathStyle style)
{
    if (folder.isEmpty() || endsWithPathDelimiter(folder, style))
        return folder;
    return folder + QLatin1Char(style == PathStyle::Windows ? '\\' : '/');
}
