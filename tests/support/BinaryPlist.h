#pragma once

#include <QByteArray>
#include <QList>

// Hand-made binary property lists, for the shapes no writer makes: nesting far deeper than
// any document, containers that hold themselves, tables that do not hold together, and
// values at the edges of what the format holds. References and offsets are four bytes wide.
class BinaryPlist
{
public:
    // Each adds one object and gives its index.
    int addArray(const QList<int> &items);
    int addDictionary(const QList<int> &keys, const QList<int> &values);
    int addString(const QByteArray &ascii);
    int addInteger(quint32 value);
    // Any object, given as its marker byte and the bytes that follow it.
    int addObject(const QByteArray &encoded);
    int addEmptyArray() { return addArray({}); }
    // Replaces the items of an array added before (to point back at a parent).
    void setArray(int index, const QList<int> &items);

    QByteArray data(int topObject = 0) const;

    // An array holding an array holding ... `depth` arrays in all, each an object of its own.
    static QByteArray nestedArrays(int depth);
    // An array of `count` references all to one object, given as its marker byte and the
    // bytes that follow it; references one byte wide, the least a reference takes.
    static QByteArray referencesToOne(const QByteArray &encoded, quint64 count);
    // An XML list in binary as libplist's writer makes it (each string and number once): the
    // form real binary lists come in. Empty when the XML does not parse.
    static QByteArray fromXml(const QByteArray &xml);

private:
    static QByteArray containerMarker(int type, qsizetype count);
    static QByteArray refs(const QList<int> &indexes);

    QList<QByteArray> m_objects;
};
