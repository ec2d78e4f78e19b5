// SPDX-License-Identifier: MIT
// A small reader of DER (the distinguished encoding of ASN.1) for the parts of a signature
// that OpenSSL has no type for. Every read is checked against the bytes it was given.
#pragma once

#include <QByteArrayView>

#include <optional>

namespace Der {

// Universal tags this code meets.
inline constexpr quint8 kOctetString = 0x04;
inline constexpr quint8 kNull = 0x05;
inline constexpr quint8 kObjectIdentifier = 0x06;
inline constexpr quint8 kSequence = 0x30;

struct Item {
    quint8 tag = 0;
    QByteArrayView contents; // the value's octets
    QByteArrayView whole;    // tag, length and contents
};

// Reads the item at the start of `in` and moves `in` past it; nullopt (with `in` untouched)
// when the bytes are not one complete definite-length item with a one-byte tag.
inline std::optional<Item> read(QByteArrayView& in)
{
    if (in.size() < 2)
        return std::nullopt;
    const auto byte = [&](qsizetype at) { return static_cast<quint8>(in[at]); };
    const quint8 tag = byte(0);
    if ((tag & 0x1F) == 0x1F) // multi-byte tag numbers do not occur in what we read
        return std::nullopt;
    qsizetype header = 2;
    qsizetype length = byte(1);
    if (length & 0x80) {
        const int count = int(length & 0x7F);
        if (count == 0 || count > 4 || in.size() < 2 + count) // 0: indefinite length
            return std::nullopt;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | byte(2 + i);
        header += count;
    }
    if (length > in.size() - header)
        return std::nullopt;
    Item item{tag, in.sliced(header, length), in.first(header + length)};
    in = in.sliced(header + length);
    return item;
}

// Reads the next item and requires its tag.
inline std::optional<Item> read(QByteArrayView& in, quint8 tag)
{
    QByteArrayView rest = in;
    std::optional<Item> item = read(rest);
    if (!item || item->tag != tag)
        return std::nullopt;
    in = rest;
    return item;
}

} // namespace Der
