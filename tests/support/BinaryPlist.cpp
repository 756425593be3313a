/*
 * Builds binary property lists byte by byte. Each add call encodes one object, appends it to a
 * shared list and returns its position, which later containers use as a reference. Nothing checks
 * those references, so they may point forward, at a parent or at no object. data() then joins the
 * objects and writes the offset table and trailer. The two functions that start from "bplist00" or
 * XML without that list work on their own.
 */
#include "BinaryPlist.h"

#include <QtEndian>

#include <plist/plist.h>

#include <cstdlib>

namespace {

// Fills from the last byte backwards, so the lowest byte lands at the end; bits above the width
// are dropped. 0x1234 at width 4 gives 00 00 12 34.
QByteArray bigEndian(quint64 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

} // namespace

// The high half of the marker is the type and the low half the count, with 15 reserved to mean
// that the count follows. Type 0xA with 3 items gives A3; with 20 items it gives AF 12 00 00 00
// 14.
QByteArray BinaryPlist::containerMarker(int type, qsizetype count)
{
    if (count < 15)
        return QByteArray(1, char((type << 4) | int(count)));
    // A longer count follows the marker as a four-byte integer object.
    return QByteArray(1, char((type << 4) | 0xF)) + QByteArray(1, char(0x12))
        + bigEndian(quint64(count), 4);
}

QByteArray BinaryPlist::refs(const QList<int> &indexes)
{
    QByteArray bytes;
    for (int index : indexes)
        bytes += bigEndian(quint64(index), 4);
    return bytes;
}

int BinaryPlist::addObject(const QByteArray &encoded)
{
    m_objects.append(encoded);
    return int(m_objects.size() - 1);
}

int BinaryPlist::addArray(const QList<int> &items)
{
    m_objects.append(containerMarker(0xA, items.size()) + refs(items));
    return int(m_objects.size() - 1);
}

void BinaryPlist::setArray(int index, const QList<int> &items)
{
    m_objects[index] = containerMarker(0xA, items.size()) + refs(items);
}

int BinaryPlist::addDictionary(const QList<int> &keys, const QList<int> &values)
{
    // The count comes from the keys alone, so values must have the same length for a well-formed
    // dictionary.
    m_objects.append(containerMarker(0xD, keys.size()) + refs(keys) + refs(values));
    return int(m_objects.size() - 1);
}

int BinaryPlist::addString(const QByteArray &ascii)
{
    m_objects.append(containerMarker(0x5, ascii.size()) + ascii);
    return int(m_objects.size() - 1);
}

int BinaryPlist::addInteger(quint32 value)
{
    m_objects.append(QByteArray(1, char(0x12)) + bigEndian(value, 4));
    return int(m_objects.size() - 1);
}

QByteArray BinaryPlist::data(int topObject) const
{
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray &object : m_objects) {
        // Taken before the object is appended, so this is its starting offset; the first is 8,
        // just past the header.
        table += bigEndian(quint64(out.size()), 4);
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    out += table;
    out += QByteArray(6, '\0');
    out += char(4); // offset size
    out += char(4); // reference size
    out += bigEndian(quint64(m_objects.size()), 8);
    out += bigEndian(quint64(topObject), 8);
    out += bigEndian(tableOffset, 8);
    return out;
}

QByteArray BinaryPlist::nestedArrays(int depth)
{
    BinaryPlist plist;
    // Each array refers to the next index before that object exists. Depth 3 gives 0 to 1, 1 to 2,
    // and 2 empty.
    for (int i = 0; i < depth - 1; ++i)
        plist.addArray({ i + 1 });
    plist.addEmptyArray();
    return plist.data();
}

QByteArray BinaryPlist::referencesToOne(const QByteArray &encoded, quint64 count)
{
    QByteArray out("bplist00");
    const quint64 arrayAt = quint64(out.size());
    out += char(0xAF);
    out += char(0x13) + bigEndian(count, 8);
    // Every one-byte reference is 1, the index of the encoded object; the array itself is object 0
    // and the top.
    out += QByteArray(qsizetype(count), char(1));
    const quint64 objectAt = quint64(out.size());
    out += encoded;
    const quint64 tableOffset = quint64(out.size());
    out += bigEndian(arrayAt, 4) + bigEndian(objectAt, 4);
    out += QByteArray(6, '\0');
    out += char(4); // offset size
    out += char(1); // reference size
    out += bigEndian(2, 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return out;
}

QByteArray BinaryPlist::fromXml(const QByteArray &xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return {};
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    plist_free(root);
    QByteArray data(bin, qsizetype(length));
    free(bin);
    return data;
}
