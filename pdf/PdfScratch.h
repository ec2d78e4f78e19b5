// SPDX-License-Identifier: MIT
// Large working memory of the PDF reader: the file's bytes and the inflated stream (header only).
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

// One growable block of bytes, uninitialised, owned and freed by this object.
//
// A reading touches megabytes of fresh memory once: the file, then the largest stream. On Linux
// every first touch of a 4 KiB page is a page fault, and on virtual machines a fault costs more
// than the bytes it maps take to process; the block is therefore allocated in whole 2 MiB units
// on a 2 MiB boundary and marked for transparent huge pages, so that one fault maps 2 MiB. Where
// huge pages are off, or on other systems, it is ordinary memory.
class PdfScratch final {
public:
    PdfScratch() = default;
    ~PdfScratch();
    PdfScratch(PdfScratch&& other) noexcept;
    PdfScratch& operator=(PdfScratch&& other) noexcept;
    Q_DISABLE_COPY(PdfScratch)

    char* data() const { return m_data; }
    qsizetype capacity() const { return m_capacity; }

    // Makes room for at least `bytes`, keeping the first `keep` bytes (keep <= capacity()).
    // False, with the block unchanged, when the memory cannot be had.
    bool reserve(qsizetype bytes, qsizetype keep);

private:
    void release();

    char* m_data = nullptr;
    qsizetype m_capacity = 0;
};

// Asks for transparent huge pages for the whole 2 MiB units inside a block of ordinary memory
// that is about to be written for the first time (Linux; elsewhere nothing). Advice only.
inline void AdviseHugePages(void* data, qsizetype bytes);

// ---- Implementation ------------------------------------------------------------------------

namespace PdfScratchDetail {

#ifdef __linux__
inline constexpr size_t kHugePage = size_t(2) << 20;

// `bytes` rounded up to whole huge pages, on a huge-page boundary, marked for huge pages.
inline char* allocate(size_t& bytes)
{
    if (bytes > (size_t(1) << 62))
        return nullptr;
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const size_t mapped = bytes + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t tail = aligned + bytes;
    if (start + mapped > tail)
        munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
    // Advice only: without huge pages the block is ordinary memory.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

inline void deallocate(char* data, size_t bytes)
{
    munmap(data, bytes);
}
#else
inline char* allocate(size_t& bytes)
{
    return static_cast<char*>(std::malloc(bytes));
}

inline void deallocate(char* data, size_t)
{
    std::free(data);
}
#endif

} // namespace PdfScratchDetail

inline PdfScratch::~PdfScratch()
{
    release();
}

inline PdfScratch::PdfScratch(PdfScratch&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
{ }

inline PdfScratch& PdfScratch::operator=(PdfScratch&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

inline bool PdfScratch::reserve(qsizetype bytes, qsizetype keep)
{
    if (bytes <= m_capacity)
        return true;
    size_t size = size_t(bytes);
    char* grown = PdfScratchDetail::allocate(size);
    if (grown == nullptr)
        return false;
    if (keep > 0)
        std::memcpy(grown, m_data, size_t(std::min(keep, m_capacity)));
    release();
    m_data = grown;
    m_capacity = qsizetype(size);
    return true;
}

inline void PdfScratch::release()
{
    if (m_data != nullptr)
        PdfScratchDetail::deallocate(m_data, size_t(m_capacity));
    m_data = nullptr;
    m_capacity = 0;
}

inline void AdviseHugePages(void* data, qsizetype bytes)
{
#ifdef __linux__
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + PdfScratchDetail::kHugePage - 1) & ~uintptr_t(PdfScratchDetail::kHugePage - 1);
    const uintptr_t last = (start + uintptr_t(bytes)) & ~uintptr_t(PdfScratchDetail::kHugePage - 1);
    if (bytes > 0 && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
