// SPDX-License-Identifier: MIT
// The version block of a Windows program file (VS_VERSIONINFO), built at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Our Linux program files carry the same block that the version resource of a Windows
// program file holds, so one reader finds the version in both. The block is laid out as on
// Windows: little-endian, UTF-16 keys, every child aligned to 32 bits; the fixed part starts
// with the signature 0xFEEF04BD; the string table "041104B0" (Japanese, Unicode) holds
// FileVersion and ProductVersion, and VarFileInfo\Translation names that table.
namespace VersionBlock {

inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
inline constexpr std::size_t kCapacity = 512;
using Bytes = std::array<unsigned char, kCapacity>;

namespace detail {

struct Writer {
    Bytes bytes{};
    std::size_t pos = 0;

    constexpr void u16(std::uint16_t v)
    {
        bytes[pos++] = static_cast<unsigned char>(v & 0xFF);
        bytes[pos++] = static_cast<unsigned char>(v >> 8);
    }
    constexpr void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    constexpr void text(const char16_t* s)
    {
        while (*s)
            u16(static_cast<std::uint16_t>(*s++));
        u16(0);
    }
    constexpr void align()
    {
        while (pos % 4 != 0)
            bytes[pos++] = 0;
    }
    constexpr void patch16(std::size_t at, std::uint16_t v)
    {
        bytes[at] = static_cast<unsigned char>(v & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>(v >> 8);
    }
    // Starts a node: length (patched by end), value length, type, key.
    constexpr std::size_t begin(std::uint16_t valueLength, std::uint16_t type, const char16_t* key)
    {
        const std::size_t start = pos;
        u16(0);
        u16(valueLength);
        u16(type);
        text(key);
        align();
        return start;
    }
    constexpr void end(std::size_t start) { patch16(start, static_cast<std::uint16_t>(pos - start)); }
};

constexpr std::uint16_t length(const char16_t* s)
{
    std::uint16_t n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace detail

// The block for the version a.b.c.d; `versionText` is the same version as text.
constexpr Bytes make(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, const char16_t* versionText)
{
    detail::Writer w;
    const std::size_t root = w.begin(52, 0, u"VS_VERSION_INFO");
    const std::uint32_t ms = (std::uint32_t(a) << 16) | b;
    const std::uint32_t ls = (std::uint32_t(c) << 16) | d;
    w.u32(kFixedSignature);
    w.u32(0x00010000u); // structure version 1.0
    w.u32(ms);          // file version
    w.u32(ls);
    w.u32(ms); // product version
    w.u32(ls);
    w.u32(0x3Fu);       // flags mask
    w.u32(0);           // flags
    w.u32(0x00040004u); // VOS_NT_WINDOWS32
    w.u32(1);           // VFT_APP
    w.u32(0);           // subtype
    w.u32(0);           // date, high
    w.u32(0);           // date, low
    w.align();

    const std::size_t strings = w.begin(0, 1, u"StringFileInfo");
    const std::size_t table = w.begin(0, 1, u"041104B0");
    for (const char16_t* key : {u"FileVersion", u"ProductVersion"}) {
        const std::size_t entry = w.begin(static_cast<std::uint16_t>(detail::length(versionText) + 1), 1, key);
        w.text(versionText);
        w.end(entry);
        w.align();
    }
    w.end(table);
    w.end(strings);

    const std::size_t vars = w.begin(0, 1, u"VarFileInfo");
    const std::size_t translation = w.begin(4, 0, u"Translation");
    w.u16(0x0411); // Japanese
    w.u16(0x04B0); // Unicode
    w.end(translation);
    w.end(vars);
    w.end(root);
    return w.bytes;
}

} // namespace VersionBlock
