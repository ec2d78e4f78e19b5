// SPDX-License-Identifier: MIT
// The INI format of user.ini with the Windows profile-file rules.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The encodings a settings file is read in; a write keeps the one the file was read in.
enum class IniEncoding {
    Utf8,    // no byte-order mark (also an empty or a new file)
    Utf8Bom, // EF BB BF
    Utf16LE, // FF FE, as the Windows profile functions write a Unicode file
    Utf16BE, // FE FF
    Cp932,   // no mark and not UTF-8: a file of a Japanese Windows installation
};

// Lines of one INI file. Sections and keys are found without regard to ASCII case, the
// value is everything after the first "=" (not trimmed), every other line is kept as it is.
class IniFile final {
public:
    // A byte-order mark decides the encoding (UTF-8, UTF-16 LE or BE). Without one the bytes
    // are UTF-8 when they are valid UTF-8, otherwise code page 932. Bytes that are not clean
    // text in the encoding chosen (or text holding NUL, such as UTF-16 without a mark) still
    // read as well as they can, but the file is marked as not decoded cleanly.
    static IniFile parse(const QByteArray& bytes);

    // The lines, CR LF after each, in the encoding and with the byte-order mark the file was
    // read in. Empty when the file did not decode cleanly (rewriting it would lose what could
    // not be read) or when a character cannot be written in that encoding.
    std::optional<QByteArray> serialize() const;

    IniEncoding encoding() const { return m_encoding; }
    bool decodedCleanly() const { return m_clean; }

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Creates the section or key as needed; an empty value keeps the key with "=" and nothing.
    void setValue(const QString& section, const QString& key, const QString& value);

    const QStringList& lines() const { return m_lines; }

private:
    qsizetype findSection(const QString& section) const;
    // End of the section that starts at `header`: the index of the next section line.
    qsizetype sectionEnd(qsizetype header) const;

    QStringList m_lines;
    IniEncoding m_encoding = IniEncoding::Utf8;
    bool m_clean = true;
};

// Decodes bytes as code page 932 (Windows-31J); bytes that are not valid there become
// substitution characters.
QString decodeCp932(const QByteArray& bytes);
