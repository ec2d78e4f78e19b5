// SPDX-License-Identifier: MIT
// The character map of one PDF file: two-byte character codes to UTF-16 code units.
#include "pdf/PdfCharMap.h"

#include <algorithm>

PdfCharMap::PdfCharMap()
    : m_table(new qint32[65536])
{
    std::fill_n(m_table.get(), 65536, -1);
}

void PdfCharMap::set(quint16 code, char16_t value)
{
    if (m_table[code] < 0)
        ++m_count;
    m_table[code] = qint32(value);
}
