// SPDX-License-Identifier: MIT
// Reading the reception list. It is the largest answer the window reads on every refresh, so
// its lines are scanned as bytes and only the lines with a wanted tag are decoded.
#include "ReceptionAnswer.h"

#include "AnswerText.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"

#include <cstring>
#include <string_view>

namespace {

// The opening tags a reception answer is read by.
enum ReceptionTag : unsigned {
    TagAcceptanceId = 1,
    TagAccountTime = 2,
    TagPatientId = 4,
    TagWholeName = 8,
};

// Which of the opening tags occur in the line. Every "<" is looked at once, instead of four
// searches of the whole line.
unsigned receptionTagsIn(const char* line, qsizetype length)
{
    static constexpr struct {
        std::string_view text;
        ReceptionTag tag;
    } tags[] = {
        {"<Acceptance_Id type=\"string\">", TagAcceptanceId},
        {"<Account_Time type=\"string\">", TagAccountTime},
        {"<Patient_ID type=\"string\">", TagPatientId},
        {"<WholeName type=\"string\">", TagWholeName},
    };
    unsigned found = 0;
    const char* end = line + length;
    for (const char* p = line; p < end;) {
        const void* at = std::memchr(p, '<', static_cast<size_t>(end - p));
        if (!at)
            break;
        p = static_cast<const char*>(at);
        const std::string_view rest(p, static_cast<size_t>(end - p));
        for (const auto& t : tags) {
            if (rest.size() >= t.text.size() && rest[1] == t.text[1] && rest.starts_with(t.text))
                found |= t.tag;
        }
        ++p;
    }
    return found;
}

} // namespace

QList<ReceptionRecord> ReadReceptionList(const QByteArray& bytes)
{
    QList<ReceptionRecord> records;
    ReceptionRecord record;
    const auto finishRecord = [&] {
        if (!isBlank(record.id))
            records.append(record);
    };

    // The lines of the UTF-8 bytes after a byte-order mark: ASCII bytes never occur inside a
    // multi-byte sequence, so a search for an ASCII tag in the bytes finds the same lines as
    // one in the decoded text. The tags are tested in this order; a line normally holds one.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    forEachLine(bytes.constData() + bom, bytes.size() - bom, [&](const char* line, qsizetype length) {
        const unsigned tags = receptionTagsIn(line, length);
        if (tags == 0)
            return;
        const QString text = QString::fromUtf8(line, length);
        if (tags & TagAcceptanceId) {
            finishRecord();
            record = ReceptionRecord();
        } else if (tags & TagAccountTime) {
            record.accountTime = ExtractTagValue(text, QStringLiteral("Account_Time"));
        } else if (tags & TagPatientId) {
            record.id = ExtractTagValue(text, QStringLiteral("Patient_ID"));
        } else if (isBlank(record.name)) {
            // The first name of a record wins.
            record.name = ExtractTagValue(text, QStringLiteral("WholeName"));
        }
    });
    finishRecord();
    return records;
}
