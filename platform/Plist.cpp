#include "Plist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Files larger than this are not property lists anyone writes by hand or tool; refusing
// them keeps a hostile bundle from exhausting memory in the parser.
constexpr qint64 kMaximumFileSize = 256 * 1024 * 1024;

// Seconds between the Unix epoch and the property-list reference date (2001-01-01).
constexpr qint64 kReferenceDateOffset = 978307200;

constexpr int kMaximumDepthEarly = 512;

struct PlistHandle
{
    plist_t node = nullptr;
    ~PlistHandle()
    {
        if (node)
            plist_free(node);
    }
};

PlistValue fromNode(plist_t node, int depth, bool *ok)
{
    // Nesting this deep is only ever a hostile file; stop before the stack does.
    if (depth > kMaximumDepthEarly) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // By pointer and length: a binary list's string may hold a NUL, which the copying
        // getter asserts against.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        return s ? QString::fromUtf8(s, qsizetype(length)) : QString();
    }
    case PLIST_KEY: {
        char *s = nullptr;
        plist_get_key_val(node, &s);
        QString value = QString::fromUtf8(s ? s : "");
        free(s);
        return value;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qint64(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return v != 0;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (qint64(sec) + kReferenceDateOffset) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        QByteArray value(d, qsizetype(length));
        free(d);
        return value;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return qint64(v);
    }
    case PLIST_ARRAY: {
        auto array = PlistArray::create();
        const uint32_t n = plist_array_get_size(node);
        array->items().reserve(n);
        for (uint32_t i = 0; i < n && *ok; ++i)
            array->append(fromNode(plist_array_get_item(node, i), depth + 1, ok));
        return array;
    }
    case PLIST_DICT: {
        auto dict = PlistDictionary::create();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it && *ok) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            dict->set(QString::fromUtf8(key), fromNode(item, depth + 1, ok));
            free(key);
        }
        free(it);
        return dict;
    }
    default:
        return {};
    }
}

plist_t toNode(const PlistValue &value)
{
    switch (value.type()) {
    case PlistValue::Type::String:
        return plist_new_string(value.toString().toUtf8().constData());
    case PlistValue::Type::Integer:
        return plist_new_uint(uint64_t(value.toInteger()));
    case PlistValue::Type::Real:
        return plist_new_real(value.toReal());
    case PlistValue::Type::Boolean:
        return plist_new_bool(value.toBool());
    case PlistValue::Type::Date: {
        const qint64 ms = value.toDate().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case PlistValue::Type::Data: {
        const QByteArray d = value.toData();
        return plist_new_data(d.constData(), uint64_t(d.size()));
    }
    case PlistValue::Type::Array: {
        plist_t node = plist_new_array();
        for (const auto &item : value.toArray()->items()) {
            if (plist_t child = toNode(item))
                plist_array_append_item(node, child);
        }
        return node;
    }
    case PlistValue::Type::Dictionary: {
        plist_t node = plist_new_dict();
        // QMap iterates in key order, which gives the sorted layout.
        const auto &entries = value.toDictionary()->entries();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (plist_t child = toNode(it.value()))
                plist_dict_set_item(node, it.key().toUtf8().constData(), child);
        }
        return node;
    }
    case PlistValue::Type::Absent:
        break;
    }
    return nullptr;
}

constexpr int kMaximumDepth = kMaximumDepthEarly;

// libplist parses and frees recursively, so a hostile file nested deeply enough would
// overflow the stack before our own depth check could see it. Count the XML nesting first.
// The count must never fall below the parser's, whatever the parser passes over, so it
// errs towards depth: every "<array" and "<dict" is a level, even inside a comment, a
// CDATA section, a declaration or an attribute (only the exact empty forms are not). A
// closing tag lowers it only where the parser surely reads one: exactly "</array>" or
// "</dict>", outside comments, CDATA sections, instructions, declarations and the other
// tags (whose quoted values may hold anything), each taken to end as late as it might.
bool xmlNestingWithinLimit(const QByteArray &data)
{
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    const auto startsWith = [&](const char *at, const char *word) {
        const size_t n = strlen(word);
        return size_t(end - at) >= n && memcmp(at, word, n) == 0;
    };
    const auto skipPast = [&](const char *from, const char *terminator) -> const char * {
        const size_t n = strlen(terminator);
        for (const char *q = from; q < end; ++q) {
            q = static_cast<const char *>(memchr(q, terminator[0], size_t(end - q)));
            if (!q)
                break;
            if (size_t(end - q) >= n && memcmp(q, terminator, n) == 0)
                return q + n;
        }
        return end;
    };
    // A tag or declaration ends at the first ">" outside quotes (and, for a declaration,
    // outside its "[...]" part).
    const auto markupEnd = [&](const char *from) -> const char * {
        char quote = 0;
        int brackets = 0;
        for (const char *q = from; q < end; ++q) {
            if (quote) {
                if (*q == quote)
                    quote = 0;
            } else if (*q == '"' || *q == '\'') {
                quote = *q;
            } else if (*q == '[') {
                ++brackets;
            } else if (*q == ']') {
                brackets = brackets > 0 ? brackets - 1 : 0;
            } else if (*q == '>' && brackets == 0) {
                return q + 1;
            }
        }
        return end;
    };

    int depth = 0;
    const char *passedOver = begin; // closing tags before this are not the parser's
    for (const char *p = begin;
         (p = static_cast<const char *>(memchr(p, '<', size_t(end - p)))) != nullptr;) {
        const char *name = p + 1;
        if ((startsWith(name, "array") && !startsWith(name, "array/>"))
            || (startsWith(name, "dict") && !startsWith(name, "dict/>"))) {
            if (++depth > kMaximumDepth)
                return false;
        }
        if (p >= passedOver) {
            if (startsWith(name, "/array>") || startsWith(name, "/dict>")) {
                if (depth > 0)
                    --depth;
            }
            if (startsWith(name, "!--"))
                passedOver = skipPast(name + 3, "-->");
            else if (startsWith(name, "![CDATA["))
                passedOver = skipPast(name + 8, "]]>");
            else if (startsWith(name, "?"))
                passedOver = skipPast(name + 1, "?>");
            else
                passedOver = markupEnd(name);
        }
        ++p;
    }
    return true;
}

// The same guard for binary lists, whose objects refer to one another by index: the
// nesting is the longest chain of arrays, sets and dictionaries from the top object. The
// parser also makes a node of its own for every reference, so a container referred to
// twice at each of a few hundred levels would expand without end; the expanded count is
// bounded too (a list without shared containers never expands past its own size). Each
// object is measured once, without recursion. A table that does not hold together
// (offsets or references out of range, a container holding itself) is refused here, since
// the parser would follow it just as blindly. So is a dictionary key holding a NUL, on
// which libplist's key getter asserts.
enum class BinaryScan { Fine, TooDeep, TooLarge, Malformed };

BinaryScan binaryListWithinLimits(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return BinaryScan::Malformed;
    const quint64 maximumNodes = size + (quint64(1) << 20);
    const auto readUInt = [&](quint64 at, unsigned width) {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes[at + i];
        return value;
    };
    const unsigned char *trailer = bytes + size - kTrailer;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const quint64 objectCount = readUInt(size - kTrailer + 8, 8);
    const quint64 topObject = readUInt(size - kTrailer + 16, 8);
    const quint64 tableOffset = readUInt(size - kTrailer + 24, 8);
    const quint64 tableEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset < kHeader || tableOffset > tableEnd
        || objectCount > (tableEnd - tableOffset) / offsetSize)
        return BinaryScan::Malformed;

    struct Refs
    {
        quint64 first = 0; // where the object's references start
        quint64 count = 0; // 0 for anything but a container
        quint64 keys = 0; // the first `keys` references of a dictionary are its keys
    };
    // The element count of the object at `at` (the marker's low half, or an integer object
    // after it) and where its contents start; false when that runs out of the object area.
    const auto readCount = [&](quint64 at, quint64 *count, quint64 *first) {
        *count = bytes[at] & 0xF;
        *first = at + 1;
        if (*count != 0xF)
            return true;
        if (*first >= tableOffset || (bytes[*first] >> 4) != 0x1)
            return false;
        const unsigned width = 1u << (bytes[*first] & 0xF);
        if (width > 8 || *first + 1 + width > tableOffset)
            return false;
        *count = readUInt(*first + 1, width);
        *first += 1 + width;
        return true;
    };
    // False when the object lies outside the object area or its references run past it.
    const auto readObject = [&](quint64 index, Refs *refs, bool *container) {
        const quint64 at = readUInt(tableOffset + index * offsetSize, offsetSize);
        if (at < kHeader || at >= tableOffset)
            return false;
        const unsigned marker = bytes[at] >> 4;
        *container = marker == 0xA || marker == 0xC || marker == 0xD;
        if (!*container)
            return true;
        quint64 count = 0;
        quint64 first = 0;
        if (!readCount(at, &count, &first))
            return false;
        const quint64 perEntry = marker == 0xD ? 2 : 1; // keys, then values
        if (count > (tableOffset - first) / (perEntry * refSize))
            return false;
        refs->first = first;
        refs->count = count * perEntry;
        refs->keys = marker == 0xD ? count : 0;
        return true;
    };
    // True when the object is a string with a NUL inside; anything else is the parser's.
    const auto keyHoldsNul = [&](quint64 index) {
        const quint64 at = readUInt(tableOffset + index * offsetSize, offsetSize);
        if (at < kHeader || at >= tableOffset)
            return false;
        const unsigned marker = bytes[at] >> 4;
        const quint64 unit = marker == 0x5 ? 1 : marker == 0x6 ? 2 : 0;
        quint64 count = 0;
        quint64 first = 0;
        if (unit == 0 || !readCount(at, &count, &first) || count > (tableOffset - first) / unit)
            return false;
        for (quint64 i = 0; i < count; ++i) {
            if (readUInt(first + i * unit, unsigned(unit)) == 0)
                return true;
        }
        return false;
    };

    enum : unsigned char { Unseen, Open, Done };
    std::vector<unsigned char> state(size_t(objectCount), Unseen);
    std::vector<quint16> height(size_t(objectCount), 0); // containers down to the deepest
    std::vector<quint64> nodes(size_t(objectCount), 0); // the object once expanded
    std::vector<bool> keyChecked(size_t(objectCount), false);
    struct Frame
    {
        quint64 index;
        Refs refs;
        quint64 next;
        int height; // the tallest child so far
        quint64 nodes; // the children's nodes so far
    };
    std::vector<Frame> path;
    // Enters an unseen object: a container is pushed, anything else is done at once.
    const auto enter = [&](quint64 index) {
        Refs refs;
        bool container = false;
        if (!readObject(index, &refs, &container))
            return BinaryScan::Malformed;
        if (!container) {
            state[size_t(index)] = Done;
            nodes[size_t(index)] = 1;
            return BinaryScan::Fine;
        }
        if (int(path.size()) >= kMaximumDepth)
            return BinaryScan::TooDeep;
        state[size_t(index)] = Open;
        path.push_back({ index, refs, 0, 0, 0 });
        return BinaryScan::Fine;
    };
    const auto addChild = [&](Frame &frame, quint64 child) {
        frame.height = std::max(frame.height, int(height[size_t(child)]));
        frame.nodes = std::min(frame.nodes + nodes[size_t(child)], maximumNodes + 1);
    };

    BinaryScan result = enter(topObject);
    while (result == BinaryScan::Fine && !path.empty()) {
        Frame &frame = path.back();
        if (frame.next == frame.refs.count) {
            const quint64 index = frame.index;
            state[size_t(index)] = Done;
            height[size_t(index)] = quint16(frame.height + 1);
            nodes[size_t(index)] = std::min(frame.nodes + 1, maximumNodes + 1);
            if (nodes[size_t(index)] > maximumNodes)
                return BinaryScan::TooLarge;
            path.pop_back();
            if (!path.empty())
                addChild(path.back(), index);
            continue;
        }
        const quint64 child = readUInt(frame.refs.first + frame.next * refSize, refSize);
        const bool isKey = frame.next < frame.refs.keys;
        ++frame.next;
        if (child >= objectCount)
            return BinaryScan::Malformed;
        if (isKey && !keyChecked[size_t(child)]) { // each key once, however often shared
            if (keyHoldsNul(child))
                return BinaryScan::Malformed;
            keyChecked[size_t(child)] = true;
        }
        if (state[size_t(child)] == Open)
            return BinaryScan::Malformed; // a container inside itself
        if (state[size_t(child)] == Unseen) {
            result = enter(child);
            if (result != BinaryScan::Fine || state[size_t(child)] != Done)
                continue; // refused, or a container now on the path
        }
        if (int(path.size()) + height[size_t(child)] > kMaximumDepth)
            return BinaryScan::TooDeep;
        addChild(frame, child);
    }
    return result;
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

namespace Plist {

std::optional<PlistValue> readData(const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("the file is empty"));
        return std::nullopt;
    }
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("the file is too large"));
        return std::nullopt;
    }
    PlistHandle root;
    const auto length = uint32_t(data.size());
    if (plist_is_binary(data.constData(), length)) {
        switch (binaryListWithinLimits(data)) {
        case BinaryScan::Fine:
            break;
        case BinaryScan::TooDeep:
            setError(error, QStringLiteral("the property list is nested too deeply"));
            return std::nullopt;
        case BinaryScan::TooLarge:
            setError(error,
                QStringLiteral("the property list repeats its contents too often "
                               "to be read"));
            return std::nullopt;
        case BinaryScan::Malformed:
            setError(error, QStringLiteral("not a valid property list"));
            return std::nullopt;
        }
        plist_from_bin(data.constData(), length, &root.node);
    } else {
        if (!xmlNestingWithinLimit(data)) {
            setError(error, QStringLiteral("the property list is nested too deeply"));
            return std::nullopt;
        }
        plist_from_xml(data.constData(), length, &root.node);
    }
    if (!root.node) {
        setError(error, QStringLiteral("not a valid property list"));
        return std::nullopt;
    }
    bool ok = true;
    PlistValue value = fromNode(root.node, 0, &ok);
    if (!ok) {
        setError(error, QStringLiteral("the property list is nested too deeply"));
        return std::nullopt;
    }
    return value;
}

std::optional<PlistValue> readFile(const QString &path, QString *error)
{
    // A pipe or device in place of a file would block the read for ever.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        setError(error, QStringLiteral("%1: not a regular file").arg(path));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > kMaximumFileSize) {
        setError(
            error, QStringLiteral("%1: the file is too large to be a property list").arg(path));
        return std::nullopt;
    }
    QString reason;
    auto value = readData(file.readAll(), &reason);
    if (!value)
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
    return value;
}

PlistDictionaryRef readDictionaryFile(const QString &path, QString *error)
{
    auto value = readFile(path, error);
    if (!value)
        return {};
    if (!value->isDictionary()) {
        setError(error, QStringLiteral("%1: the property list is not a dictionary").arg(path));
        return {};
    }
    return value->toDictionary();
}

QByteArray toXml(const PlistValue &value)
{
    PlistHandle root;
    root.node = toNode(value);
    if (!root.node)
        return {};
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    QByteArray result(xml, qsizetype(length));
    free(xml);
    return result;
}

bool writeFile(const QString &path, const PlistValue &value, QString *error)
{
    const QByteArray xml = toXml(value);
    if (xml.isEmpty()) {
        setError(error, QStringLiteral("%1: nothing to write").arg(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace Plist
