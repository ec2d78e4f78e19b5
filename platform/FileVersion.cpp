// SPDX-License-Identifier: MIT
// Reading the version block of a program file.
#include "FileVersion.h"

#include <QFile>

namespace FileVersion {
namespace {

constexpr quint32 kSignature = 0xFEEF04BDu;
constexpr quint32 kVersionResourceType = 16;

struct Bytes {
    QByteArrayView data;

    bool has(qsizetype at, qsizetype n) const { return at >= 0 && n >= 0 && at <= data.size() - n; }
    quint16 u16(qsizetype at) const
    {
        return static_cast<quint16>(static_cast<quint8>(data[at]) | (static_cast<quint8>(data[at + 1]) << 8));
    }
    quint32 u32(qsizetype at) const { return u16(at) | (quint32(u16(at + 2)) << 16); }
};

// One node of the block: header, key, value and the range its children fill.
struct Node {
    qsizetype start = 0;
    qsizetype end = 0; // start + wLength
    quint16 valueLength = 0;
    quint16 type = 0;
    QString key;
    qsizetype value = 0;    // offset of the value (aligned after the key)
    qsizetype children = 0; // offset of the first child
};

qsizetype align4(qsizetype offset, qsizetype base)
{
    return base + ((offset - base + 3) & ~qsizetype(3));
}

// Reads the node at `at`, which must end by `limit`. `base` is the block's start, to which
// the 32-bit alignment of the layout refers.
std::optional<Node> readNode(const Bytes& b, qsizetype at, qsizetype limit, qsizetype base)
{
    if (!b.has(at, 6))
        return std::nullopt;
    Node n;
    n.start = at;
    const quint16 length = b.u16(at);
    n.valueLength = b.u16(at + 2);
    n.type = b.u16(at + 4);
    n.end = at + length;
    if (length < 6 || n.end > limit || n.end > b.data.size())
        return std::nullopt;
    qsizetype p = at + 6;
    while (true) {
        if (p + 2 > n.end)
            return std::nullopt;
        const quint16 c = b.u16(p);
        p += 2;
        if (c == 0)
            break;
        n.key += QChar(c);
    }
    n.value = std::min(align4(p, base), n.end);
    // Text values count their length in 16-bit units, binary ones in bytes.
    const qsizetype valueBytes = n.type == 1 ? qsizetype(n.valueLength) * 2 : n.valueLength;
    n.children = std::min(align4(n.value + valueBytes, base), n.end);
    return n;
}

template <typename OnChild>
void forEachChild(const Bytes& b, const Node& parent, qsizetype base, OnChild onChild)
{
    qsizetype p = parent.children;
    while (p + 6 <= parent.end) {
        const std::optional<Node> child = readNode(b, p, parent.end, base);
        if (!child)
            return;
        onChild(*child);
        p = align4(child->end, base);
    }
}

QString textValue(const Bytes& b, const Node& n)
{
    QString text;
    for (qsizetype p = n.value; p + 2 <= n.end; p += 2) {
        const quint16 c = b.u16(p);
        if (c == 0)
            break;
        text += QChar(c);
    }
    return text;
}

// The offset in the file of a relative virtual address of a PE image; -1 when no section
// holds it.
qsizetype rvaToOffset(const Bytes& b, qsizetype sections, int count, quint32 rva)
{
    for (int i = 0; i < count; ++i) {
        const qsizetype s = sections + qsizetype(i) * 40;
        if (!b.has(s, 40))
            return -1;
        const quint32 virtualSize = b.u32(s + 8);
        const quint32 virtualAddress = b.u32(s + 12);
        const quint32 rawSize = b.u32(s + 16);
        const quint32 rawPointer = b.u32(s + 20);
        const quint32 size = std::max(virtualSize, rawSize);
        if (rva >= virtualAddress && rva - virtualAddress < size)
            return qsizetype(rawPointer) + (rva - virtualAddress);
    }
    return -1;
}

// The version resource of a PE image, or an empty view when the file is none or has none.
QByteArrayView peVersionResource(const Bytes& b)
{
    if (!b.has(0, 64) || b.data[0] != 'M' || b.data[1] != 'Z')
        return {};
    const qsizetype pe = b.u32(0x3C);
    if (!b.has(pe, 24) || b.u32(pe) != 0x00004550u) // "PE\0\0"
        return {};
    const int sectionCount = b.u16(pe + 6);
    const quint16 optionalSize = b.u16(pe + 20);
    const qsizetype optional = pe + 24;
    if (!b.has(optional, optionalSize) || optionalSize < 2)
        return {};
    const quint16 magic = b.u16(optional);
    qsizetype directories = 0;
    qsizetype countAt = 0;
    if (magic == 0x10B) {
        countAt = optional + 92;
        directories = optional + 96;
    } else if (magic == 0x20B) {
        countAt = optional + 108;
        directories = optional + 112;
    } else {
        return {};
    }
    if (!b.has(countAt, 4) || b.u32(countAt) < 3 || !b.has(directories + 16, 8))
        return {};
    const quint32 resourceRva = b.u32(directories + 16);
    const qsizetype sections = optional + optionalSize;
    const qsizetype root = rvaToOffset(b, sections, sectionCount, resourceRva);
    if (root < 0)
        return {};

    // Three levels: type, name, language. The version is type 16; its first name and first
    // language are taken, as the Windows version functions do.
    const auto entries = [&](qsizetype dir, auto onEntry) {
        if (!b.has(dir, 16))
            return;
        const int count = b.u16(dir + 12) + b.u16(dir + 14);
        for (int i = 0; i < count; ++i) {
            const qsizetype e = dir + 16 + qsizetype(i) * 8;
            if (!b.has(e, 8))
                return;
            if (onEntry(b.u32(e), b.u32(e + 4)))
                return;
        }
    };
    qsizetype typeDir = -1;
    entries(root, [&](quint32 id, quint32 offset) {
        if (id == kVersionResourceType && (offset & 0x80000000u)) {
            typeDir = root + (offset & 0x7FFFFFFFu);
            return true;
        }
        return false;
    });
    if (typeDir < 0)
        return {};
    qsizetype nameDir = -1;
    entries(typeDir, [&](quint32, quint32 offset) {
        if (offset & 0x80000000u)
            nameDir = root + (offset & 0x7FFFFFFFu);
        return true;
    });
    if (nameDir < 0)
        return {};
    qsizetype dataEntry = -1;
    entries(nameDir, [&](quint32, quint32 offset) {
        if (!(offset & 0x80000000u))
            dataEntry = root + offset;
        return true;
    });
    if (dataEntry < 0 || !b.has(dataEntry, 8))
        return {};
    const qsizetype data = rvaToOffset(b, sections, sectionCount, b.u32(dataEntry));
    const quint32 size = b.u32(dataEntry + 4);
    if (data < 0 || !b.has(data, size))
        return {};
    return b.data.sliced(data, size);
}

} // namespace

std::optional<Info> parseBlock(QByteArrayView data)
{
    const Bytes b{data};
    const std::optional<Node> root = readNode(b, 0, data.size(), 0);
    if (!root || root->key != QLatin1String("VS_VERSION_INFO") || root->valueLength < 52 || !b.has(root->value, 52)
        || root->value + 52 > root->end || b.u32(root->value) != kSignature)
        return std::nullopt;

    Info info;
    const quint32 ms = b.u32(root->value + 8);
    const quint32 ls = b.u32(root->value + 12);
    info.major = static_cast<quint16>(ms >> 16);
    info.minor = static_cast<quint16>(ms & 0xFFFF);
    info.release = static_cast<quint16>(ls >> 16);
    info.build = static_cast<quint16>(ls & 0xFFFF);

    QHash<QString, QHash<QString, QString>> tables;
    forEachChild(b, *root, 0, [&](const Node& child) {
        if (child.key == QLatin1String("StringFileInfo")) {
            forEachChild(b, child, 0, [&](const Node& table) {
                QHash<QString, QString>& strings = tables[table.key.toUpper()];
                forEachChild(b, table, 0, [&](const Node& entry) {
                    if (!strings.contains(entry.key))
                        strings.insert(entry.key, textValue(b, entry));
                });
            });
        } else if (child.key == QLatin1String("VarFileInfo")) {
            forEachChild(b, child, 0, [&](const Node& var) {
                if (info.hasTranslation || var.key != QLatin1String("Translation") || var.valueLength < 4
                    || var.value + 4 > var.end)
                    return;
                info.language = b.u16(var.value);
                info.codePage = b.u16(var.value + 2);
                info.hasTranslation = true;
            });
        }
    });
    if (info.hasTranslation) {
        const QString table = QStringLiteral("%1%2")
                                  .arg(info.language, 4, 16, QLatin1Char('0'))
                                  .arg(info.codePage, 4, 16, QLatin1Char('0'))
                                  .toUpper();
        info.strings = tables.value(table);
    }
    return info;
}

std::optional<Info> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return std::nullopt;
    const uchar* mapped = file.map(0, file.size());
    QByteArray copy;
    QByteArrayView data;
    if (mapped) {
        data = QByteArrayView(reinterpret_cast<const char*>(mapped), file.size());
    } else {
        copy = file.readAll();
        data = copy;
    }

    return readData(data);
}

std::optional<Info> readData(QByteArrayView data)
{
    const Bytes b{data};
    // A Windows program file has its version in its resource directory or none at all: a
    // block found elsewhere in it is data, for example the version of a program an installer
    // carries.
    if (b.has(0, 2) && data[0] == 'M' && data[1] == 'Z') {
        const QByteArrayView resource = peVersionResource(b);
        return resource.isEmpty() ? std::nullopt : parseBlock(resource);
    }
    // Our own program files on Linux carry the block as data. Its key comes six bytes after
    // its start. The scan gives up after a bounded number of false starts, so that a file
    // full of the key costs no more than a few blocks' reading.
    static const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char*>(u"VS_VERSION_INFO"), 15 * 2);
    constexpr int kMaxCandidates = 64;
    qsizetype from = 0;
    for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
        const qsizetype hit = data.indexOf(key, from);
        if (hit < 0)
            return std::nullopt;
        if (hit >= 6) {
            if (std::optional<Info> info = parseBlock(data.sliced(hit - 6)))
                return info;
        }
        from = hit + 1;
    }
    return std::nullopt;
}

QString fixedVersionText(const QString& path)
{
    const std::optional<Info> info = read(path);
    if (!info)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(info->major).arg(info->minor).arg(info->release).arg(info->build);
}

QString fileVersionString(const QString& path)
{
    return fileVersionTextOf(read(path));
}

QString fileVersionTextOf(const std::optional<Info>& info)
{
    if (!info || !info->hasTranslation)
        return QString();
    return info->strings.value(QStringLiteral("FileVersion"));
}

} // namespace FileVersion
