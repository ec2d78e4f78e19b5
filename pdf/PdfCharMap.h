// SPDX-License-Identifier: MIT
// The character map of one PDF file: two-byte character codes to UTF-16 code units.
#pragma once

#include <QtGlobal>

#include <memory>

// One map per file, built from every ToUnicode CMap of the file together. A flat table of
// all 65,536 codes: a lookup per decoded code must cost one load, whatever the file holds.
class PdfCharMap final {
public:
    PdfCharMap();
    Q_DISABLE_COPY_MOVE(PdfCharMap)

    // The definition stored last wins.
    void set(quint16 code, char16_t value);
    bool contains(quint16 code) const { return m_table[code] >= 0; }
    // The stored code unit; only meaningful when contains(code).
    char16_t value(quint16 code) const { return char16_t(m_table[code]); }
    bool isEmpty() const { return m_count == 0; }
    int size() const { return m_count; }

private:
    // -1: no entry; otherwise the code unit.
    std::unique_ptr<qint32[]> m_table;
    int m_count = 0;
};
