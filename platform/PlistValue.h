#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>

class PlistArray;
class PlistDictionary;

// A counted reference to an array or dictionary: the count lives in the object, so a value
// holding one takes a single word.
template<class T> class PlistRef
{
public:
    PlistRef() = default;
    PlistRef(std::nullptr_t) { }
    explicit PlistRef(T *object) : m_object(object) { retain(); }
    PlistRef(const PlistRef &other) : m_object(other.m_object) { retain(); }
    PlistRef(PlistRef &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    ~PlistRef() { release(); }
    PlistRef &operator=(const PlistRef &other)
    {
        PlistRef(other).swap(*this);
        return *this;
    }
    PlistRef &operator=(PlistRef &&other) noexcept
    {
        PlistRef(std::move(other)).swap(*this);
        return *this;
    }
    void swap(PlistRef &other) noexcept { std::swap(m_object, other.m_object); }
    void reset() { PlistRef().swap(*this); }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const PlistRef &a, const PlistRef &b)
    {
        return a.m_object == b.m_object;
    }
    friend bool operator==(const PlistRef &a, std::nullptr_t) { return !a.m_object; }
    friend size_t qHash(const PlistRef &r, size_t seed = 0) { return ::qHash(r.m_object, seed); }

private:
    friend class PlistValue;
    // The object, whose count this reference no longer holds; and the reverse.
    T *take() { return std::exchange(m_object, nullptr); }
    static PlistRef adopt(T *object)
    {
        PlistRef ref;
        ref.m_object = object;
        return ref;
    }
    void retain() const
    {
        if (m_object)
            m_object->m_references.fetch_add(1, std::memory_order_relaxed);
    }
    void release()
    {
        if (m_object && m_object->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_object;
        m_object = nullptr;
    }

    T *m_object = nullptr;
};

using PlistArrayRef = PlistRef<PlistArray>;
using PlistDictionaryRef = PlistRef<PlistDictionary>;

// The count of references to an array or dictionary. Copying the object copies its
// contents, never its count.
class PlistCounted
{
public:
    PlistCounted() = default;
    PlistCounted(const PlistCounted &) { }
    PlistCounted &operator=(const PlistCounted &) { return *this; }

private:
    template<class T> friend class PlistRef;
    mutable std::atomic<quint32> m_references = 0;
};

// One property-list value, in sixteen bytes: a type and one word. Scalars are held in the
// word; strings and data share their characters (copying a value or taking its string copies
// no text); arrays and dictionaries are shared references, so two holders of a record hold
// the same record and identity is pointer identity (see isSameReference).
class PlistValue
{
public:
    enum class Type { Absent, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    PlistValue() : m_integer(0) { }
    PlistValue(const QString &s);
    PlistValue(QString &&s);
    PlistValue(const char *s) : PlistValue(QString::fromUtf8(s)) { }
    PlistValue(QLatin1StringView s) : PlistValue(QString(s)) { }
    PlistValue(int i) : m_type(quint8(Type::Integer)), m_integer(i) { }
    PlistValue(qint64 i) : m_type(quint8(Type::Integer)), m_integer(i) { }
    // An integer the signed form cannot hold (2^63 and above) keeps its unsigned value.
    static PlistValue fromUnsigned(quint64 i);
    PlistValue(double d) : m_type(quint8(Type::Real)), m_real(d) { }
    PlistValue(bool b) : m_type(quint8(Type::Boolean)), m_bool(b) { }
    PlistValue(const QDateTime &d);
    PlistValue(const QByteArray &d);
    PlistValue(PlistArrayRef a);
    PlistValue(PlistDictionaryRef d);

    PlistValue(const PlistValue &other);
    PlistValue(PlistValue &&other) noexcept;
    PlistValue &operator=(const PlistValue &other);
    PlistValue &operator=(PlistValue &&other) noexcept;
    ~PlistValue();

    Type type() const { return m_type == kUnsigned ? Type::Integer : Type(m_type); }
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
    // The characters of a string, without a copy; valid while this value holds them.
    QStringView stringView() const;
    qint64 toInteger() const; // an unsigned integer above the signed range saturates
    // True for an integer of 2^63 and above, which only toUnsignedInteger() gives exactly.
    bool isUnsignedInteger() const { return m_type == kUnsigned; }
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
    // Integers above the signed range, after the types of Type.
    static constexpr quint8 kUnsigned = 9;

    void copyFrom(const PlistValue &other);
    void moveFrom(PlistValue &other) noexcept;
    void clear() noexcept;
    QDateTime *date() { return reinterpret_cast<QDateTime *>(m_date); }
    const QDateTime *date() const { return reinterpret_cast<const QDateTime *>(m_date); }

    quint8 m_type = quint8(Type::Absent);
    bool m_null = false; // a string or data made from a null one
    quint32 m_size = 0; // the characters of a string, the bytes of data
    union
    {
        qint64 m_integer;
        quint64 m_unsigned;
        double m_real;
        bool m_bool;
        QArrayData *m_block; // a string's or data's shared block, null when empty
        PlistArray *m_array;
        PlistDictionary *m_dictionary;
        alignas(QDateTime) unsigned char m_date[sizeof(QDateTime)];
    };
};
Q_DECLARE_TYPEINFO(PlistValue, Q_RELOCATABLE_TYPE);
static_assert(sizeof(PlistValue) == 16);

class PlistArray : public PlistCounted
{
public:
    PlistArray() = default;
    explicit PlistArray(QList<PlistValue> items) : m_items(std::move(items)) { }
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

// One key and its value. The key is held as a string value, so that it shares its
// characters as values do.
struct PlistEntry
{
    PlistValue key;
    PlistValue value;
};
Q_DECLARE_TYPEINFO(PlistEntry, Q_RELOCATABLE_TYPE);

// The entries of a dictionary, sorted by key, each key once: a flat list searched by
// halves. Iterating gives the values; an iterator's key() and value() give both.
class PlistEntries
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PlistValue;
        using difference_type = qsizetype;
        using pointer = const PlistValue *;
        using reference = const PlistValue &;

        const_iterator() = default;
        explicit const_iterator(const PlistEntry *at) : m_at(at) { }
        QString key() const { return m_at->key.toString(); }
        QStringView keyView() const { return m_at->key.stringView(); }
        const PlistValue &value() const { return m_at->value; }
        const PlistValue &operator*() const { return m_at->value; }
        const PlistValue *operator->() const { return &m_at->value; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator &operator--()
        {
            --m_at;
            return *this;
        }
        const_iterator operator+(qsizetype n) const { return const_iterator(m_at + n); }
        qsizetype operator-(const_iterator other) const { return m_at - other.m_at; }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator &other) const { return m_at != other.m_at; }

    private:
        const PlistEntry *m_at = nullptr;
    };

    PlistEntries() = default;
    // Sorts the entries; of the same key given twice, the later is kept.
    explicit PlistEntries(QList<PlistEntry> entries);

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(QStringView key) const { return find(key) >= 0; }
    PlistValue value(QStringView key) const
    {
        const qsizetype at = find(key);
        return at >= 0 ? m_entries.at(at).value : PlistValue();
    }
    QStringList keys() const;
    void set(const QString &key, const PlistValue &value);
    void remove(QStringView key);

    const_iterator begin() const { return const_iterator(m_entries.constData()); }
    const_iterator end() const { return const_iterator(m_entries.constData() + m_entries.size()); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    const QList<PlistEntry> &list() const { return m_entries; }

    bool operator==(const PlistEntries &other) const;
    bool operator!=(const PlistEntries &other) const { return !(*this == other); }

private:
    // The index of the key, or -1.
    qsizetype find(QStringView key) const;
    // Where the key is or would go.
    qsizetype lowerBound(QStringView key) const;

    QList<PlistEntry> m_entries;
};

class PlistDictionary : public PlistCounted
{
public:
    PlistDictionary() = default;
    explicit PlistDictionary(PlistEntries entries) : m_entries(std::move(entries)) { }
    static PlistDictionaryRef create(
        std::initializer_list<std::pair<QString, PlistValue>> entries = {});
    static PlistDictionaryRef create(const QMap<QString, PlistValue> &entries);
    // A dictionary of these entries, sorted; of a key given twice the later is kept.
    static PlistDictionaryRef create(QList<PlistEntry> entries);
    // A new dictionary with the same keys and values (values shared, not copied).
    PlistDictionaryRef shallowCopy() const;

    bool contains(const QString &key) const { return m_entries.contains(key); }
    PlistValue value(const QString &key) const { return m_entries.value(key); }
    QString string(const QString &key) const { return m_entries.value(key).toString(); }
    void set(const QString &key, const PlistValue &v) { m_entries.set(key, v); }
    void remove(const QString &key) { m_entries.remove(key); }
    QStringList keys() const { return m_entries.keys(); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Sorted by key, which is also the order files are written in.
    const PlistEntries &entries() const { return m_entries; }

private:
    PlistEntries m_entries;
};
