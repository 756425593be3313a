#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

class PlistArray;
class PlistDictionary;
using PlistArrayRef = std::shared_ptr<PlistArray>;
using PlistDictionaryRef = std::shared_ptr<PlistDictionary>;

// One property-list value. Scalars are values; arrays and dictionaries are shared
// references, so two holders of a record hold the same record and identity is
// pointer identity (see isSameReference).
class PlistValue
{
public:
    enum class Type { Absent, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    PlistValue() = default;
    PlistValue(const QString &s) : m_value(s) { }
    PlistValue(const char *s) : m_value(QString::fromUtf8(s)) { }
    PlistValue(QLatin1StringView s) : m_value(QString(s)) { }
    PlistValue(int i) : m_value(qint64(i)) { }
    PlistValue(qint64 i) : m_value(i) { }
    // An integer the signed form cannot hold (2^63 and above) keeps its unsigned value.
    static PlistValue fromUnsigned(quint64 i);
    PlistValue(double d) : m_value(d) { }
    PlistValue(bool b) : m_value(b) { }
    PlistValue(const QDateTime &d) : m_value(d) { }
    PlistValue(const QByteArray &d) : m_value(d) { }
    PlistValue(PlistArrayRef a);
    PlistValue(PlistDictionaryRef d);

    Type type() const
    {
        return m_value.index() == kUnsignedIndex ? Type::Integer : Type(m_value.index());
    }
    bool isAbsent() const { return type() == Type::Absent; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Each accessor gives the neutral value (empty, 0, false, null) for another type.
    QString toString() const;
    qint64 toInteger() const; // an unsigned integer above the signed range saturates
    // True for an integer of 2^63 and above, which only toUnsignedInteger() gives exactly.
    bool isUnsignedInteger() const { return m_value.index() == kUnsignedIndex; }
    quint64 toUnsignedInteger() const; // a negative integer gives 0
    double toReal() const; // integers convert
    bool toBool() const;
    QDateTime toDate() const;
    QByteArray toData() const;
    PlistArrayRef toArray() const;
    PlistDictionaryRef toDictionary() const;

    // Deep comparison of contents; arrays and dictionaries compare element-wise.
    bool operator==(const PlistValue &other) const;
    bool operator!=(const PlistValue &other) const { return !(*this == other); }
    // True when both are the same array or dictionary object.
    bool isSameReference(const PlistValue &other) const;

    // A copy whose arrays and dictionaries are new objects all the way down.
    PlistValue deepCopy() const;

private:
    // The types in the order of Type, then integers above the signed range.
    std::variant<std::monostate, QString, qint64, double, bool, QDateTime, QByteArray,
        PlistArrayRef, PlistDictionaryRef, quint64>
        m_value;
    static constexpr size_t kUnsignedIndex = 9;
};

class PlistArray
{
public:
    static PlistArrayRef create(QList<PlistValue> items = {});

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const PlistValue &at(qsizetype i) const { return m_items.at(i); }
    PlistValue value(qsizetype i) const
    {
        return i >= 0 && i < size() ? m_items.at(i) : PlistValue();
    }
    void append(const PlistValue &v) { m_items.append(v); }
    void insert(qsizetype i, const PlistValue &v) { m_items.insert(i, v); }
    void replace(qsizetype i, const PlistValue &v) { m_items.replace(i, v); }
    void removeAt(qsizetype i) { m_items.removeAt(i); }
    void clear() { m_items.clear(); }
    // Index of the dictionary that is this very object, or -1.
    qsizetype indexOfReference(const PlistDictionaryRef &d) const;
    const QList<PlistValue> &items() const { return m_items; }
    QList<PlistValue> &items() { return m_items; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    QList<PlistValue> m_items;
};

class PlistDictionary
{
public:
    static PlistDictionaryRef create(QMap<QString, PlistValue> entries = {});
    // A new dictionary with the same keys and values (values shared, not copied).
    PlistDictionaryRef shallowCopy() const;

    bool contains(const QString &key) const { return m_entries.contains(key); }
    PlistValue value(const QString &key) const { return m_entries.value(key); }
    QString string(const QString &key) const { return m_entries.value(key).toString(); }
    void set(const QString &key, const PlistValue &v) { m_entries.insert(key, v); }
    void remove(const QString &key) { m_entries.remove(key); }
    QStringList keys() const { return m_entries.keys(); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Sorted by key, which is also the order files are written in.
    const QMap<QString, PlistValue> &entries() const { return m_entries; }

private:
    QMap<QString, PlistValue> m_entries;
};
