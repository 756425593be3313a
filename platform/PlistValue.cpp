/*
 * Holds a property-list item as a type tag and one eight-byte store, whose meaning depends on the
 * tag: a number, a date built in place, or a pointer to a counted block, array or dictionary.
 * Copying a value only adds a holder to what it points to, so copies share their arrays and
 * dictionaries until deepCopy rebuilds them. Assignment and destruction go through clear, which
 * drops the holder, while copyFrom and moveFrom write over a store that must hold nothing.
 * Dictionaries keep their entries sorted with each key once, and lookup, insertion and comparison
 * depend on that order.
 */
#include "PlistValue.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// A string's or data's characters are held as Qt's own shared block, counted, so that
// taking the string back is a count and no copy. The value keeps the block and the length
// (the block always starts at its first character); Qt's string is made again around it.
template<class Text> struct Block
{
    using Pointer = typename Text::DataPointer;
    using Char = std::remove_cv_t<std::remove_pointer_t<decltype(Pointer().ptr)>>;
    using Data = QTypedArrayData<Char>;

    static Char *start(QArrayData *block)
    {
        return Data::dataStart(block, alignof(typename Data::AlignmentDummy));
    }

    // Takes the text's block, copying the text first where it is not a block of its own
    // from its first character (a literal, a part of a longer text).
    static QArrayData *adopt(Text text, quint32 *size)
    {
        if (text.isEmpty()) {
            *size = 0;
            // An empty text has no block, so whether it was null or merely empty has to be
            // recorded by the caller in m_null.
            return nullptr;
        }
        // Only the block and the length are kept, so an offset would be lost. If two characters
        // had been cut from the front in place, the text would begin two past the block's start,
        // and rebuilding it from the block alone would bring them back.
        if (!text.data_ptr().d || text.data_ptr().freeSpaceAtBegin() != 0)
            text = Text(text.constData(), text.size());
        Pointer &pointer = text.data_ptr();
        Q_ASSERT(pointer.d && pointer.freeSpaceAtBegin() == 0);
        // The length is kept in 32 bits; stopping here prevents a longer text from being silently
        // cut to its length modulo 2^32.
        if (pointer.size > std::numeric_limits<quint32>::max())
            qFatal("a property-list value of more than 4G characters");
        *size = quint32(pointer.size);
        QArrayData *block = pointer.d;
        // Emptying the text's pointer keeps its destructor from lowering the count, so the holder
        // it had passes to the caller, who must call release once.
        pointer.d = nullptr;
        pointer.ptr = nullptr;
        pointer.size = 0;
        return block;
    }

    static Text make(QArrayData *block, quint32 size, bool null)
    {
        // Gives an empty text a non-null address, which is how Qt tells an empty string from a
        // null one.
        static Char empty[1] = {};
        if (!block)
            return null ? Text() : Text(Pointer::fromRawData(empty, 0));
        // Qt's pointer takes over a count without adding one, so the text's own holder is added
        // first. With the block shared, a caller who changes the returned text detaches it and
        // leaves the value as it was.
        block->ref();
        return Text(Pointer(static_cast<Data *>(block), start(block), size));
    }

    static void release(QArrayData *block)
    {
        if (block && !block->deref())
            Data::deallocate(block);
    }
};

using TextBlock = Block<QString>;
using BytesBlock = Block<QByteArray>;

} // namespace

PlistValue::PlistValue(const QString &s) : PlistValue(QString(s)) { }

// Nullness is read in the initialiser list because the body moves the string away.
PlistValue::PlistValue(QString &&s) : m_type(quint8(Type::String)), m_null(s.isNull())
{
    m_block = TextBlock::adopt(std::move(s), &m_size);
}

PlistValue::PlistValue(const QByteArray &d) : m_type(quint8(Type::Data)), m_null(d.isNull())
{
    m_block = BytesBlock::adopt(d, &m_size);
}

PlistValue::PlistValue(const QDateTime &d) : m_type(quint8(Type::Date))
{
    // The date lives inside the eight-byte store, so it must fit there. Being built by placement
    // new, it is destroyed by hand, in clear or moveFrom.
    static_assert(sizeof(QDateTime) <= sizeof(qint64));
    new (m_date) QDateTime(d);
}

PlistValue::PlistValue(PlistArrayRef a) : m_integer(0)
{
    // A null reference sets no Array type, so that type comes with a real pointer, which
    // operator== and deepCopy follow unchecked.
    if (a) {
        m_type = quint8(Type::Array);
        m_array = a.take(); // the reference passes to this value
    }
}

PlistValue::PlistValue(PlistDictionaryRef d) : m_integer(0)
{
    if (d) {
        m_type = quint8(Type::Dictionary);
        m_dictionary = d.take();
    }
}

PlistValue::PlistValue(const PlistValue &other) : m_integer(0)
{
    copyFrom(other);
}

PlistValue::PlistValue(PlistValue &&other) noexcept : m_integer(0)
{
    moveFrom(other);
}

PlistValue &PlistValue::operator=(const PlistValue &other)
{
    if (this != &other) {
        // The copy is made before clear because other may live inside this value: assigning an
        // array's item to the value that is the array's last holder would otherwise destroy the
        // item before it was read.
        PlistValue copy(other);
        clear();
        moveFrom(copy);
    }
    return *this;
}

PlistValue &PlistValue::operator=(PlistValue &&other) noexcept
{
    if (this != &other) {
        // Taken out first for the same reason as in copy assignment: clearing could destroy the
        // container that other sits in.
        PlistValue taken(std::move(other));
        clear();
        moveFrom(taken);
    }
    return *this;
}

PlistValue::~PlistValue()
{
    clear();
}

void PlistValue::copyFrom(const PlistValue &other)
{
    m_type = other.m_type;
    m_null = other.m_null;
    m_size = other.m_size;
    switch (other.type()) {
    case Type::String:
    case Type::Data:
        m_block = other.m_block;
        if (m_block)
            m_block->ref();
        break;
    case Type::Date:
        new (m_date) QDateTime(*other.date());
        break;
    case Type::Array:
        // The temporary reference adds a holder and take hands it over, so the count stays raised
        // when the temporary goes.
        m_array = PlistArrayRef(other.m_array).take(); // one more holder
        break;
    case Type::Dictionary:
        m_dictionary = PlistDictionaryRef(other.m_dictionary).take();
        break;
    default:
        // The numbers and the boolean share the store, so copying its widest integer copies
        // whichever is there.
        m_unsigned = other.m_unsigned;
    }
}

void PlistValue::moveFrom(PlistValue &other) noexcept
{
    m_type = other.m_type;
    m_null = other.m_null;
    m_size = other.m_size;
    if (other.type() == Type::Date) {
        new (m_date) QDateTime(std::move(*other.date()));
        // A moved-from date still needs its destructor, and other's clear will not run it once the
        // type is Absent.
        other.date()->~QDateTime();
    } else {
        // Pointers move as plain bits with no change of count; marking other Absent below keeps it
        // from releasing them too.
        m_unsigned = other.m_unsigned;
    }
    other.m_type = quint8(Type::Absent);
    other.m_null = false;
    other.m_size = 0;
    other.m_integer = 0;
}

void PlistValue::clear() noexcept
{
    switch (type()) {
    case Type::String:
        TextBlock::release(m_block);
        break;
    case Type::Data:
        BytesBlock::release(m_block);
        break;
    case Type::Date:
        date()->~QDateTime();
        break;
    case Type::Array:
        PlistArrayRef::adopt(m_array); // released with the temporary
        break;
    case Type::Dictionary:
        PlistDictionaryRef::adopt(m_dictionary);
        break;
    default:
        break;
    }
    // Leaves a valid absent value, so that clearing again releases nothing and moveFrom may write
    // over it.
    m_type = quint8(Type::Absent);
    m_null = false;
    m_size = 0;
    m_integer = 0;
}

PlistValue PlistValue::fromUnsigned(quint64 i)
{
    PlistValue value;
    // 2^63-1 is still an Integer and 2^63 is the first to take kUnsigned. Small numbers thus carry
    // the ordinary tag, which operator== needs since it compares tags first.
    if (i <= quint64(std::numeric_limits<qint64>::max())) {
        value.m_type = quint8(Type::Integer);
        value.m_integer = qint64(i);
    } else {
        value.m_type = kUnsigned;
        value.m_unsigned = i;
    }
    return value;
}

QString PlistValue::toString() const
{
    return isString() ? TextBlock::make(m_block, m_size, m_null) : QString();
}

// The view adds no holder, so it must not outlive the value's hold on the block. An empty string
// gives a null view.
QStringView PlistValue::stringView() const
{
    if (!isString() || !m_block)
        return {};
    return QStringView(TextBlock::start(m_block), qsizetype(m_size));
}

qint64 PlistValue::toInteger() const
{
    switch (m_type) {
    case quint8(Type::Integer):
        return m_integer;
    case quint8(Type::Real):
        return qint64(m_real);
    case kUnsigned:
        // Clamped to 2^63-1, as the stored bits would read as a negative number.
        return std::numeric_limits<qint64>::max();
    default:
        return 0;
    }
}

// Negative integers give 0, and so do reals, which toInteger converts.
quint64 PlistValue::toUnsignedInteger() const
{
    if (m_type == kUnsigned)
        return m_unsigned;
    if (m_type == quint8(Type::Integer))
        return m_integer > 0 ? quint64(m_integer) : 0;
    return 0;
}

double PlistValue::toReal() const
{
    switch (m_type) {
    case quint8(Type::Real):
        return m_real;
    case quint8(Type::Integer):
        return double(m_integer);
    case kUnsigned:
        return double(m_unsigned);
    default:
        return 0.0;
    }
}

bool PlistValue::toBool() const
{
    switch (m_type) {
    case quint8(Type::Boolean):
        return m_bool;
    case quint8(Type::Integer):
        return m_integer != 0;
    case kUnsigned:
        // This tag is given only to numbers of 2^63 and above, so zero cannot occur.
        return true;
    default:
        return false;
    }
}

QDateTime PlistValue::toDate() const
{
    return isDate() ? *date() : QDateTime();
}

QByteArray PlistValue::toData() const
{
    return isData() ? BytesBlock::make(m_block, m_size, m_null) : QByteArray();
}

PlistArrayRef PlistValue::toArray() const
{
    return isArray() ? PlistArrayRef(m_array) : PlistArrayRef();
}

PlistDictionaryRef PlistValue::toDictionary() const
{
    return isDictionary() ? PlistDictionaryRef(m_dictionary) : PlistDictionaryRef();
}

bool PlistValue::isSameReference(const PlistValue &other) const
{
    if (isArray() && other.isArray())
        return m_array == other.m_array;
    if (isDictionary() && other.isDictionary())
        return m_dictionary == other.m_dictionary;
    return false;
}

bool PlistValue::operator==(const PlistValue &other) const
{
    // The raw tag is compared, not type(), because -1 and 2^64-1 have the same bits and only the
    // tag tells them apart.
    if (m_type != other.m_type)
        return false;
    switch (type()) {
    case Type::Absent:
        return true;
    case Type::String:
        // Nullness is not compared: a null string equals an empty one.
        return stringView() == other.stringView();
    case Type::Integer:
        return m_unsigned == other.m_unsigned;
    case Type::Real:
        return m_real == other.m_real;
    case Type::Boolean:
        return m_bool == other.m_bool;
    case Type::Date:
        return *date() == *other.date();
    case Type::Data:
        // Empty data has no block, so two empty values are settled by the block test before start
        // is asked for an address. With equal sizes above zero, both blocks exist.
        return m_size == other.m_size
            && (m_block == other.m_block
                || std::equal(BytesBlock::start(m_block), BytesBlock::start(m_block) + m_size,
                    BytesBlock::start(other.m_block)));
    case Type::Array:
        return m_array == other.m_array || m_array->items() == other.m_array->items();
    case Type::Dictionary:
        return m_dictionary == other.m_dictionary
            || m_dictionary->entries() == other.m_dictionary->entries();
    }
    return false;
}

// Containers are rebuilt at each level, while texts and data go on sharing their blocks, which is
// enough because toString and toData hand out texts that detach when changed.
PlistValue PlistValue::deepCopy() const
{
    if (isArray()) {
        QList<PlistValue> items;
        items.reserve(m_array->size());
        for (const auto &item : m_array->items())
            items.append(item.deepCopy());
        return PlistArray::create(std::move(items));
    }
    if (isDictionary()) {
        QList<PlistEntry> entries;
        entries.reserve(m_dictionary->size());
        for (const PlistEntry &entry : m_dictionary->entries().list())
            entries.append({ entry.key, entry.value.deepCopy() });
        return PlistDictionary::create(std::move(entries));
    }
    return *this;
}

PlistArrayRef PlistArray::create(QList<PlistValue> items)
{
    return PlistArrayRef(new PlistArray(std::move(items)));
}

qsizetype PlistArray::indexOfReference(const PlistDictionaryRef &d) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const PlistValue &item = m_items.at(i);
        // The type is checked first so that a null d cannot match an item that is no dictionary,
        // for which toDictionary gives a null reference.
        if (item.isDictionary() && item.toDictionary() == d)
            return i;
    }
    return -1;
}

PlistEntries::PlistEntries(QList<PlistEntry> entries) : m_entries(std::move(entries))
{
    // Keys compare by character code, so "Zeta" comes before "alpha". The test is strict, so a
    // repeated key also counts as out of order below.
    const auto before = [](const PlistEntry &a, const PlistEntry &b) {
        return a.key.stringView() < b.key.stringView();
    };
    // Keys in order and each once is the common case (files are written so), checked first.
    bool ordered = true;
    for (qsizetype i = 1; i < m_entries.size() && ordered; ++i)
        ordered = m_entries.at(i - 1).key.stringView() < m_entries.at(i).key.stringView();
    if (ordered)
        return;
    // Stability keeps equal keys in the order given, so the last one given ends its run.
    std::stable_sort(m_entries.begin(), m_entries.end(), before);
    // Of equal keys, the last given is the one kept.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Skips an entry while the next has the same key. Given b=1, a=2, b=3, sorting yields a=2,
        // b=1, b=3; b=1 is skipped, b=3 moves to index 1, and the list is cut to two.
        if (i + 1 < m_entries.size()
            && m_entries.at(i).key.stringView() == m_entries.at(i + 1).key.stringView())
            continue;
        if (kept != i)
            m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    m_entries.resize(kept);
}

qsizetype PlistEntries::lowerBound(QStringView key) const
{
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
        [](const PlistEntry &entry, QStringView k) { return entry.key.stringView() < k; });
    return at - m_entries.begin();
}

qsizetype PlistEntries::find(QStringView key) const
{
    const qsizetype at = lowerBound(key);
    // The lower bound may be a larger key: with keys a and c, looking for b lands on c, hence the
    // equality test.
    return at < m_entries.size() && m_entries.at(at).key.stringView() == key ? at : -1;
}

QStringList PlistEntries::keys() const
{
    QStringList keys;
    keys.reserve(m_entries.size());
    for (const PlistEntry &entry : m_entries)
        keys.append(entry.key.toString());
    return keys;
}

void PlistEntries::set(const QString &key, const PlistValue &value)
{
    const qsizetype at = lowerBound(key);
    if (at < m_entries.size() && m_entries.at(at).key.stringView() == key)
        m_entries[at].value = value;
    else {
        // Lists read from a file are sized exactly, and QList would double one on its first
        // new key: with a flag set on every command, every command's entries. Growing by an
        // eighth keeps appending to a large dictionary amortised constant.
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.size() + std::max<qsizetype>(1, m_entries.size() / 8));
        // Inserting at the lower bound keeps the keys sorted. A full list of 40 first gets room
        // for 45; one below 16 gets room for one more.
        m_entries.insert(at, { PlistValue(key), value });
    }
}

void PlistEntries::remove(QStringView key)
{
    const qsizetype at = find(key);
    if (at >= 0)
        m_entries.removeAt(at);
}

bool PlistEntries::operator==(const PlistEntries &other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    // Since both lists are sorted with unique keys, comparing position by position is enough,
    // whatever order the keys were added in.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key != other.m_entries.at(i).key
            || m_entries.at(i).value != other.m_entries.at(i).value)
            return false;
    }
    return true;
}

PlistDictionaryRef PlistDictionary::create(
    std::initializer_list<std::pair<QString, PlistValue>> entries)
{
    QList<PlistEntry> list;
    list.reserve(qsizetype(entries.size()));
    for (const auto &[key, value] : entries)
        list.append({ PlistValue(key), value });
    return create(std::move(list));
}

PlistDictionaryRef PlistDictionary::create(const QMap<QString, PlistValue> &entries)
{
    QList<PlistEntry> list;
    list.reserve(entries.size());
    // The map is walked in key order, so the entries pass the order check and are not sorted
    // again.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        list.append({ PlistValue(it.key()), it.value() });
    return create(std::move(list));
}

PlistDictionaryRef PlistDictionary::create(QList<PlistEntry> entries)
{
    return PlistDictionaryRef(new PlistDictionary(PlistEntries(std::move(entries))));
}

PlistDictionaryRef PlistDictionary::shallowCopy() const
{
    // The new dictionary has its own entry list, so adding a key to one leaves the other alone,
    // but arrays and dictionaries among the values remain shared by both.
    return PlistDictionaryRef(new PlistDictionary(m_entries));
}
