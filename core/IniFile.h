// SPDX-License-Identifier: MIT
// The INI format of user.ini with the Windows profile-file rules.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Lines of one INI file. Sections and keys are found without regard to ASCII case, the
// value is everything after the first "=" (not trimmed), every other line is kept as it is.
class IniFile final {
public:
    // Decodes UTF-8 (a byte-order mark is accepted); bytes that are not valid UTF-8 are read
    // as code page 932, so a file written by a Windows installation still reads.
    static IniFile parse(const QByteArray& bytes);

    // UTF-8 without byte-order mark, CR LF after every line.
    QByteArray serialize() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Creates the section or key as needed; an empty value keeps the key with "=" and nothing.
    void setValue(const QString& section, const QString& key, const QString& value);

    const QStringList& lines() const { return m_lines; }

private:
    qsizetype findSection(const QString& section) const;
    // End of the section that starts at `header`: the index of the next section line.
    qsizetype sectionEnd(qsizetype header) const;

    QStringList m_lines;
};

// Decodes bytes as code page 932 (Windows-31J).
QString decodeCp932(const QByteArray& bytes);
