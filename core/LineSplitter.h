// SPDX-License-Identifier: MIT
// Lines ended by CR LF, LF or CR: the one rule every file and answer of the system is split by.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bit>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOLVANE_LINES_SSE2 1
#endif

// A line ends at CR LF, at LF, or at a CR that no LF follows; the break is not part of the line.
// A last line without a break counts, a final break adds no empty line, and an empty text has
// no lines. The clinic's Windows programs and ORCA write CR LF, a file edited by hand may hold
// LF, and the Windows string lists that first read these files also ended a line at a lone CR.

// How a line ended.
enum class LineBreak : unsigned char {
    None, // the last line, without a break
    CrLf,
    Lf,
    Cr,
};

// ---- Bytes ----------------------------------------------------------------------------------
// ASCII CR and LF never occur inside a multi-byte UTF-8 sequence (nor inside Shift_JIS), so
// byte lines are the lines of the decoded text.

// The first CR or LF in data[from, end), else `end`.
inline qsizetype findLineBreak(const char* data, qsizetype from, qsizetype end);

// Where the line that holds data[at] begins: after the last CR or LF before `at`, but not
// before `floor` (itself a line start).
inline qsizetype findLineStart(const char* data, qsizetype floor, qsizetype at);

// The break at data[at] (a CR or LF, at < end) and where the next line begins.
inline LineBreak readLineBreak(const char* data, qsizetype at, qsizetype end, qsizetype& next);

// Calls onLine(line, length, lineBreak), or onLine(line, length), for every line of
// data[0, size), in order. When onLine returns bool, false stops the splitting.
template <typename OnLine>
void forEachLine(const char* data, qsizetype size, OnLine&& onLine);

// ---- Text -----------------------------------------------------------------------------------

// Calls onLine(line, lineBreak), or onLine(line), for every line of the text, in order; the
// views point into `text`. When onLine returns bool, false stops the splitting.
template <typename OnLine>
void forEachLine(QStringView text, OnLine&& onLine);

// The lines of the text.
QStringList splitLines(QStringView text);

// ---- Implementation ---------------------------------------------------------------------------

namespace LineSplitterDetail {

#ifdef TOLVANE_LINES_SSE2
// Bit i set when byte i of the sixteen at `at` is CR or LF.
inline unsigned lineBreakMask(const char* at)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
}
#endif

template <typename Char>
bool isLineBreak(Char c)
{
    return c == Char('\r') || c == Char('\n');
}

// Calls onLine with the line, and with the break when it takes one; true unless onLine
// returned false.
template <typename OnLine, typename... Line>
bool call(OnLine& onLine, LineBreak lineBreak, Line... line)
{
    if constexpr (std::is_invocable_v<OnLine&, Line..., LineBreak>) {
        if constexpr (std::is_same_v<std::invoke_result_t<OnLine&, Line..., LineBreak>, bool>)
            return onLine(line..., lineBreak);
        else
            onLine(line..., lineBreak);
    } else {
        if constexpr (std::is_same_v<std::invoke_result_t<OnLine&, Line...>, bool>)
            return onLine(line...);
        else
            onLine(line...);
    }
    return true;
}

} // namespace LineSplitterDetail

inline qsizetype findLineBreak(const char* data, qsizetype from, qsizetype end)
{
    qsizetype i = from;
#ifdef TOLVANE_LINES_SSE2
    for (; i + 16 <= end; i += 16) {
        if (const unsigned mask = LineSplitterDetail::lineBreakMask(data + i))
            return i + std::countr_zero(mask);
    }
#endif
    for (; i < end; ++i) {
        if (LineSplitterDetail::isLineBreak(data[i]))
            return i;
    }
    return end;
}

inline qsizetype findLineStart(const char* data, qsizetype floor, qsizetype at)
{
    qsizetype i = at;
#ifdef TOLVANE_LINES_SSE2
    for (; i - 16 >= floor; i -= 16) {
        if (const unsigned mask = LineSplitterDetail::lineBreakMask(data + i - 16))
            return i - 16 + std::bit_width(mask);
    }
#endif
    for (; i > floor; --i) {
        if (LineSplitterDetail::isLineBreak(data[i - 1]))
            return i;
    }
    return floor;
}

inline LineBreak readLineBreak(const char* data, qsizetype at, qsizetype end, qsizetype& next)
{
    if (data[at] == '\n') {
        next = at + 1;
        return LineBreak::Lf;
    }
    if (at + 1 < end && data[at + 1] == '\n') {
        next = at + 2;
        return LineBreak::CrLf;
    }
    next = at + 1;
    return LineBreak::Cr;
}

template <typename OnLine>
void forEachLine(const char* data, qsizetype size, OnLine&& onLine)
{
    qsizetype begin = 0;
    while (begin < size) {
        const qsizetype end = findLineBreak(data, begin, size);
        if (end == size) {
            LineSplitterDetail::call(onLine, LineBreak::None, data + begin, end - begin);
            return;
        }
        qsizetype next = 0;
        const LineBreak lineBreak = readLineBreak(data, end, size, next);
        if (!LineSplitterDetail::call(onLine, lineBreak, data + begin, end - begin))
            return;
        begin = next;
    }
}

template <typename OnLine>
void forEachLine(QStringView text, OnLine&& onLine)
{
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (!LineSplitterDetail::isLineBreak(c))
            continue;
        LineBreak lineBreak = c == u'\n' ? LineBreak::Lf : LineBreak::Cr;
        const QStringView line = text.sliced(begin, i - begin);
        if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') {
            lineBreak = LineBreak::CrLf;
            ++i;
        }
        if (!LineSplitterDetail::call(onLine, lineBreak, line))
            return;
        begin = i + 1;
    }
    if (begin < size)
        LineSplitterDetail::call(onLine, LineBreak::None, text.sliced(begin));
}
