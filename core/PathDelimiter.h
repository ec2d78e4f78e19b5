// SPDX-License-Identifier: MIT
// The trailing path delimiter of folder settings (PDF folder, installation folder).
#pragma once

#include <QString>

// Which characters separate folders. On Windows both "\" and "/" do and "\" is written; on
// Linux only "/" does: "\" is an ordinary character of a file name there.
enum class PathStyle {
    Windows,
    Posix,
};

#ifdef Q_OS_WIN
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

bool endsWithPathDelimiter(const QString& folder, PathStyle style = kNativePathStyle);

// The folder text ending with a path delimiter: the platform's one is added unless the text
// already ends with one. An empty text stays empty (no folder is set).
QString withTrailingDelimiter(const QString& folder, PathStyle style = kNativePathStyle);
