// SPDX-License-Identifier: MIT
// The INI format of user.ini with the Windows profile-file rules.
#include "IniFile.h"

#include "TextRules.h"

#include <QStringDecoder>

namespace {

// A section line: "[NAME]" after leading blanks; the name is what lies between the brackets.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = trimText(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimText(t.mid(1, close - 1));
}

// The name under which Qt's ICU converter offers code page 932, or nullptr without ICU.
const char* cp932Name()
{
    static const char* const name = []() -> const char* {
        for (const char* candidate : {"windows-31j", "cp932", "Shift_JIS"}) {
            if (QStringDecoder(candidate).isValid())
                return candidate;
        }
        return nullptr;
    }();
    return name;
}

struct DecodedText {
    QString text;
    bool clean = true;
};

// Decodes with `decoder`; clean when no byte sequence had to be substituted.
DecodedText decodeWith(QStringDecoder decoder, QByteArrayView bytes)
{
    DecodedText decoded;
    decoded.text = decoder(bytes);
    decoded.clean = !decoder.hasError();
    return decoded;
}

// The flags of every decoder here: one whole file per call, and a second mark after the one
// already taken off stays a character of the text.
constexpr QStringConverter::Flags kDecodeFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

DecodedText decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    DecodedText decoded = decodeWith(QStringDecoder(encoding, kDecodeFlags), bytes);
    // Qt's UTF-16 decoder lets a cut-off last byte and unpaired surrogates pass.
    decoded.clean = decoded.clean && bytes.size() % 2 == 0 && QStringView(decoded.text).isValidUtf16();
    return decoded;
}

DecodedText decodeStrictCp932(QByteArrayView bytes)
{
    if (const char* name = cp932Name())
        return decodeWith(QStringDecoder(name, QStringConverter::Flag::Stateless), bytes);
    return {QString::fromLatin1(bytes), false};
}

QByteArray encodeWith(QStringEncoder encoder, const QString& text, bool& ok)
{
    QByteArray bytes = encoder(text);
    ok = ok && encoder.isValid() && !encoder.hasError();
    return bytes;
}

} // namespace

QString decodeCp932(const QByteArray& bytes)
{
    return decodeStrictCp932(bytes).text;
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    const QByteArrayView view(bytes);
    IniFile ini;
    DecodedText decoded;
    if (view.startsWith("\xEF\xBB\xBF")) {
        ini.m_encoding = IniEncoding::Utf8Bom;
        decoded = decodeWith(QStringDecoder(QStringConverter::Utf8, kDecodeFlags), view.sliced(3));
    } else if (view.startsWith("\xFF\xFE")) {
        ini.m_encoding = IniEncoding::Utf16LE;
        decoded = decodeUtf16(view.sliced(2), QStringConverter::Utf16LE);
    } else if (view.startsWith("\xFE\xFF")) {
        ini.m_encoding = IniEncoding::Utf16BE;
        decoded = decodeUtf16(view.sliced(2), QStringConverter::Utf16BE);
    } else {
        decoded = decodeWith(QStringDecoder(QStringConverter::Utf8, kDecodeFlags), view);
        if (!decoded.clean) {
            ini.m_encoding = IniEncoding::Cp932;
            decoded = decodeStrictCp932(view);
        }
    }
    // No text encoding of a settings file puts NUL into it; UTF-16 without a mark does.
    ini.m_clean = decoded.clean && !decoded.text.contains(QChar(0));

    const QString& text = decoded.text;
    if (text.isEmpty())
        return ini;
    ini.m_lines = text.split(QLatin1Char('\n'));
    for (QString& line : ini.m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // The final line end does not start another line.
    if (!ini.m_lines.isEmpty() && ini.m_lines.constLast().isEmpty())
        ini.m_lines.removeLast();
    return ini;
}

std::optional<QByteArray> IniFile::serialize() const
{
    if (!m_clean)
        return std::nullopt;
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    // Qt's UTF-16 encoder would write an unpaired surrogate as it is.
    bool ok = QStringView(text).isValidUtf16();
    QByteArray bytes;
    switch (m_encoding) {
    case IniEncoding::Utf8:
        bytes = encodeWith(QStringEncoder(QStringConverter::Utf8), text, ok);
        break;
    case IniEncoding::Utf8Bom:
        bytes = "\xEF\xBB\xBF" + encodeWith(QStringEncoder(QStringConverter::Utf8), text, ok);
        break;
    case IniEncoding::Utf16LE:
        bytes = "\xFF\xFE" + encodeWith(QStringEncoder(QStringConverter::Utf16LE), text, ok);
        break;
    case IniEncoding::Utf16BE:
        bytes = "\xFE\xFF" + encodeWith(QStringEncoder(QStringConverter::Utf16BE), text, ok);
        break;
    case IniEncoding::Cp932:
        // A character code page 932 has no place for would be written as "?": refuse instead.
        ok = ok && cp932Name() != nullptr;
        if (ok)
            bytes = encodeWith(QStringEncoder(cp932Name()), text, ok);
        break;
    }
    if (!ok)
        return std::nullopt;
    return bytes;
}

qsizetype IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines.at(i));
        if (name && equalsIgnoreAsciiCase(*name, section))
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && !sectionName(m_lines.at(i)))
        ++i;
    return i;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString& line = m_lines.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (equalsIgnoreAsciiCase(trimText(line.left(eq)), key))
            return line.mid(eq + 1);
    }
    return std::nullopt;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString newLine = key + QLatin1Char('=') + value;
    const qsizetype header = findSection(section);
    if (header < 0) {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(newLine);
        return;
    }
    const qsizetype end = sectionEnd(header);
    qsizetype lastContent = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString& line = m_lines.at(i);
        if (!isBlank(line))
            lastContent = i;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString existingKey = trimText(line.left(eq));
        if (equalsIgnoreAsciiCase(existingKey, key)) {
            // The key keeps the spelling it already has in the file.
            m_lines[i] = existingKey + QLatin1Char('=') + value;
            return;
        }
    }
    m_lines.insert(lastContent + 1, newLine);
}
