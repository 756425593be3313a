#include "PlistValue.h"

#include <limits>

PlistValue::PlistValue(PlistArrayRef a)
{
    if (a)
        m_value = std::move(a);
}

PlistValue::PlistValue(PlistDictionaryRef d)
{
    if (d)
        m_value = std::move(d);
}

PlistValue PlistValue::fromUnsigned(quint64 i)
{
    PlistValue value;
    if (i <= quint64(std::numeric_limits<qint64>::max()))
        value.m_value = qint64(i);
    else
        value.m_value = i;
    return value;
}

QString PlistValue::toString() const
{
    if (auto s = std::get_if<QString>(&m_value))
        return *s;
    return {};
}

qint64 PlistValue::toInteger() const
{
    if (auto i = std::get_if<qint64>(&m_value))
        return *i;
    if (auto d = std::get_if<double>(&m_value))
        return qint64(*d);
    if (std::holds_alternative<quint64>(m_value))
        return std::numeric_limits<qint64>::max();
    return 0;
}

quint64 PlistValue::toUnsignedInteger() const
{
    if (auto u = std::get_if<quint64>(&m_value))
        return *u;
    if (auto i = std::get_if<qint64>(&m_value))
        return *i > 0 ? quint64(*i) : 0;
    return 0;
}

double PlistValue::toReal() const
{
    if (auto d = std::get_if<double>(&m_value))
        return *d;
    if (auto i = std::get_if<qint64>(&m_value))
        return double(*i);
    if (auto u = std::get_if<quint64>(&m_value))
        return double(*u);
    return 0.0;
}

bool PlistValue::toBool() const
{
    if (auto b = std::get_if<bool>(&m_value))
        return *b;
    if (auto i = std::get_if<qint64>(&m_value))
        return *i != 0;
    if (std::holds_alternative<quint64>(m_value))
        return true;
    return false;
}

QDateTime PlistValue::toDate() const
{
    if (auto d = std::get_if<QDateTime>(&m_value))
        return *d;
    return {};
}

QByteArray PlistValue::toData() const
{
    if (auto d = std::get_if<QByteArray>(&m_value))
        return *d;
    return {};
}

PlistArrayRef PlistValue::toArray() const
{
    if (auto a = std::get_if<PlistArrayRef>(&m_value))
        return *a;
    return {};
}

PlistDictionaryRef PlistValue::toDictionary() const
{
    if (auto d = std::get_if<PlistDictionaryRef>(&m_value))
        return *d;
    return {};
}

bool PlistValue::isSameReference(const PlistValue &other) const
{
    if (isArray() && other.isArray())
        return toArray() == other.toArray();
    if (isDictionary() && other.isDictionary())
        return toDictionary() == other.toDictionary();
    return false;
}

bool PlistValue::operator==(const PlistValue &other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Array: {
        const auto a = toArray(), b = other.toArray();
        if (a == b)
            return true;
        return a->items() == b->items();
    }
    case Type::Dictionary: {
        const auto a = toDictionary(), b = other.toDictionary();
        if (a == b)
            return true;
        return a->entries() == b->entries();
    }
    default:
        return m_value == other.m_value;
    }
}

PlistValue PlistValue::deepCopy() const
{
    if (auto a = toArray()) {
        auto copy = PlistArray::create();
        for (const auto &item : a->items())
            copy->append(item.deepCopy());
        return copy;
    }
    if (auto d = toDictionary()) {
        auto copy = PlistDictionary::create();
        for (auto it = d->entries().begin(); it != d->entries().end(); ++it)
            copy->set(it.key(), it.value().deepCopy());
        return copy;
    }
    return *this;
}

PlistArrayRef PlistArray::create(QList<PlistValue> items)
{
    auto a = std::make_shared<PlistArray>();
    a->m_items = std::move(items);
    return a;
}

qsizetype PlistArray::indexOfReference(const PlistDictionaryRef &d) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).toDictionary() == d)
            return i;
    }
    return -1;
}

PlistDictionaryRef PlistDictionary::create(QMap<QString, PlistValue> entries)
{
    auto d = std::make_shared<PlistDictionary>();
    d->m_entries = std::move(entries);
    return d;
}

PlistDictionaryRef PlistDictionary::shallowCopy() const
{
    return create(m_entries);
}
