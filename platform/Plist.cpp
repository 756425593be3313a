#include "Plist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// Seconds between the Unix epoch and the property-list reference date (2001-01-01).
constexpr qint64 kReferenceDateOffset = 978307200;
// The dates an XML list can hold: years 1 to 9999, in whole seconds.
constexpr qint64 kFirstWritableDate = -62135596800; // 0001-01-01, Unix time
constexpr qint64 kEndOfWritableDates = 253402300800; // 10000-01-01

// libplist parses and frees recursively, and so do our own readers: nesting deeper than
// this is only ever a hostile file, refused before anything recurses.
constexpr int kMaximumDepth = 512;

// What the values of a binary list may take in memory: it is refused, before anything is
// built, when the values it would make come to more than this many times its size plus
// kMemoryAllowance. A reference takes as little as one byte and a value sixteen, so a list
// of references to one tiny object (each a value of its own once read) can ask for sixteen
// times its size, and a UID or an empty container more; real lists, whose dictionaries
// refer to keys and values that are mostly stored once, take about five times their
// binary size (docs/reliability.md has the figures).
constexpr quint64 kMemoryPerByte = 8;
constexpr quint64 kMemoryAllowance = 4 * 1024 * 1024;
quint64 memoryBudget(qsizetype size)
{
    return kMemoryPerByte * quint64(size) + kMemoryAllowance;
}
// The cost of each kind of value in bytes, with the allocator's own: every value a slot;
// an array its object and its list of slots; a dictionary its object and its list of
// entries, each entry a key slot beside the value's; a string or data its block.
constexpr quint64 kValueCost = sizeof(PlistValue);
constexpr quint64 kArrayCost = 80;
constexpr quint64 kDictionaryCost = 80;
constexpr quint64 kEntryCost = sizeof(PlistValue);
constexpr quint64 kPayloadCost = 32;

struct PlistHandle
{
    plist_t node = nullptr;
    ~PlistHandle()
    {
        if (node)
            plist_free(node);
    }
};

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
// the reader would follow it just as blindly. The scan also adds up what the values will
// cost in memory (a container again at every reference, a string once: the reader shares
// a string referred to more than once, marked in *shared) against the memory budget.
enum class BinaryScan { Fine, TooDeep, TooLarge, TooManyValues, Malformed };

BinaryScan binaryListWithinLimits(const QByteArray &data, std::vector<bool> *shared)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return BinaryScan::Malformed;
    // Every reference takes at least a byte, so a list without shared containers never
    // expands past its own size; sharing may add a little, not millions of values.
    const quint64 maximumNodes = size + (quint64(1) << 14);
    const quint64 budget = memoryBudget(data.size());
    const auto capped = [&](quint64 cost) { return std::min(cost, budget + 1); };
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
        quint64 cost = kValueCost; // of the object itself, once per reference
        quint64 payload = 0; // of a string or data, once whatever the references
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
        if (marker == 0x8) // a UID is read as a dictionary of one entry, at every reference
            refs->cost += kDictionaryCost + kEntryCost + kValueCost; // its entry's key and value
        if (marker >= 0x4 && marker <= 0x6) {
            quint64 count = 0;
            quint64 first = 0;
            if (readCount(at, &count, &first))
                refs->payload = kPayloadCost + capped(marker == 0x4 ? count : 2 * count);
        }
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
        refs->cost += marker == 0xD ? kDictionaryCost + count * kEntryCost : kArrayCost;
        return true;
    };
    enum : unsigned char { Unseen, Open, Done };
    std::vector<unsigned char> state(size_t(objectCount), Unseen);
    std::vector<quint16> height(size_t(objectCount), 0); // containers down to the deepest
    std::vector<quint64> nodes(size_t(objectCount), 0); // the object once expanded
    std::vector<quint64> costs(size_t(objectCount), 0); // the same in bytes
    quint64 payloads = 0; // strings and data, each once
    shared->assign(size_t(objectCount), false);
    struct Frame
    {
        quint64 index;
        Refs refs;
        quint64 next;
        int height; // the tallest child so far
        quint64 nodes; // the children's nodes so far
        quint64 cost; // the object's and its children's so far
    };
    std::vector<Frame> path;
    // Enters an unseen object: a container is pushed, anything else is done at once.
    const auto enter = [&](quint64 index) {
        Refs refs;
        bool container = false;
        if (!readObject(index, &refs, &container))
            return BinaryScan::Malformed;
        payloads = capped(payloads + refs.payload);
        if (!container) {
            state[size_t(index)] = Done;
            nodes[size_t(index)] = 1;
            costs[size_t(index)] = refs.cost;
            return BinaryScan::Fine;
        }
        if (int(path.size()) >= kMaximumDepth)
            return BinaryScan::TooDeep;
        state[size_t(index)] = Open;
        path.push_back({ index, refs, 0, 0, 0, capped(refs.cost) });
        return BinaryScan::Fine;
    };
    // A dictionary's keys cost nothing beyond their entries and their characters.
    const auto addChild = [&](Frame &frame, quint64 child, bool key) {
        frame.height = std::max(frame.height, int(height[size_t(child)]));
        frame.nodes = std::min(frame.nodes + nodes[size_t(child)], maximumNodes + 1);
        if (!key)
            frame.cost = capped(frame.cost + costs[size_t(child)]);
    };

    BinaryScan result = enter(topObject);
    while (result == BinaryScan::Fine && !path.empty()) {
        Frame &frame = path.back();
        if (frame.next == frame.refs.count) {
            const quint64 index = frame.index;
            state[size_t(index)] = Done;
            height[size_t(index)] = quint16(frame.height + 1);
            nodes[size_t(index)] = std::min(frame.nodes + 1, maximumNodes + 1);
            costs[size_t(index)] = frame.cost;
            if (nodes[size_t(index)] > maximumNodes)
                return BinaryScan::TooLarge;
            if (frame.cost + payloads > budget)
                return BinaryScan::TooManyValues;
            path.pop_back();
            if (!path.empty())
                addChild(path.back(), index, path.back().next <= path.back().refs.keys);
            continue;
        }
        const quint64 child = readUInt(frame.refs.first + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= objectCount)
            return BinaryScan::Malformed;
        if (state[size_t(child)] == Open)
            return BinaryScan::Malformed; // a container inside itself
        if (state[size_t(child)] == Unseen) {
            result = enter(child);
            if (result != BinaryScan::Fine || state[size_t(child)] != Done)
                continue; // refused, or a container now on the path
        } else {
            (*shared)[size_t(child)] = true;
        }
        if (int(path.size()) + height[size_t(child)] > kMaximumDepth)
            return BinaryScan::TooDeep;
        addChild(frame, child, frame.next <= frame.refs.keys);
    }
    if (result == BinaryScan::Fine && costs[size_t(topObject)] + payloads > budget)
        return BinaryScan::TooManyValues;
    return result;
}

// Why a read stops: a list that does not hold together, or a value it holds that this
// program could not write back as it was. The second names where the value stands.
class Conversion
{
public:
    bool failed() const { return m_malformed || !m_reason.isEmpty(); }
    QString message() const
    {
        return m_reason.isEmpty() ? QStringLiteral("not a valid property list") : m_reason;
    }
    void malformed() { m_malformed = true; }
    void cannotKeep(const QString &what)
    {
        if (failed())
            return;
        m_reason = QStringLiteral("the value %1 cannot be kept exactly: %2; the file is not read, "
                                  "so that nothing in it is changed")
                       .arg(where(), what);
    }
    void enterKey(const QString &key) { m_path.push_back({ key, -1 }); }
    void enterItem(qsizetype index) { m_path.push_back({ QString(), index }); }
    void leave() { m_path.pop_back(); }

private:
    QString where() const
    {
        if (m_path.empty())
            return QStringLiteral("at the top of the list");
        QString path;
        for (const auto &[key, index] : m_path)
            path += index < 0 ? (path.isEmpty() ? key : QLatin1Char('.') + key)
                              : QStringLiteral("[%1]").arg(index);
        return QStringLiteral("of key \"%1\"").arg(path);
    }

    std::vector<std::pair<QString, qsizetype>> m_path;
    QString m_reason;
    bool m_malformed = false;
};

const QString kNulInString
    = QStringLiteral("it holds a NUL character, which a property list written as XML cannot hold");

// A date as seconds from the reference date, if XML can hold it.
PlistValue dateValue(double seconds, Conversion &conversion)
{
    if (!std::isfinite(seconds)) {
        conversion.cannotKeep(QStringLiteral("it is a date that is not a number"));
        return {};
    }
    if (seconds != std::floor(seconds)) {
        conversion.cannotKeep(QStringLiteral(
            "it is a date with fractions of a second, which a property list written as XML "
            "cannot hold"));
        return {};
    }
    const double unix = seconds + double(kReferenceDateOffset);
    if (unix < double(kFirstWritableDate) || unix >= double(kEndOfWritableDates)) {
        conversion.cannotKeep(QStringLiteral("it is a date outside the years 1 to 9999"));
        return {};
    }
    return QDateTime::fromSecsSinceEpoch(qint64(unix), QTimeZone::utc());
}

// A string that a property list written as XML can hold.
PlistValue stringValue(QString string, Conversion &conversion)
{
    if (string.contains(QChar(0))) {
        conversion.cannotKeep(kNulInString);
        return {};
    }
    return string;
}

// A UID, as XML holds it: a dictionary whose only key is "CF$UID".
PlistValue uidValue(quint64 uid)
{
    static const PlistValue key(QStringLiteral("CF$UID"));
    return PlistDictionary::create(QList<PlistEntry> { { key, PlistValue::fromUnsigned(uid) } });
}

// The reader of binary lists. binaryListWithinLimits has measured the graph first (depth,
// expansion, references inside the table); every read here still checks its bounds. A
// string or data object referred to more than once (`shared`, from that scan) is read once
// and its value shared, as a writer that stores each string once meant it; containers are
// made anew at every reference, since each holder may change its own.
class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data, const std::vector<bool> *shared = nullptr)
        : m_bytes(reinterpret_cast<const unsigned char *>(data.constData())),
          m_size(quint64(data.size())), m_shared(shared)
    {
    }

    PlistValue read(Conversion &conversion)
    {
        if (m_size < 40) {
            conversion.malformed();
            return {};
        }
        const quint64 trailer = m_size - 32;
        m_offsetSize = m_bytes[trailer + 6];
        m_refSize = m_bytes[trailer + 7];
        m_objectCount = readUInt(trailer + 8, 8);
        const quint64 top = readUInt(trailer + 16, 8);
        m_tableOffset = readUInt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8
            || top >= m_objectCount || m_tableOffset < 8 || m_tableOffset > trailer
            || m_objectCount > (trailer - m_tableOffset) / m_offsetSize) {
            conversion.malformed();
            return {};
        }
        return object(top, 0, conversion);
    }

private:
    quint64 readUInt(quint64 at, unsigned width) const
    {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | m_bytes[at + i];
        return value;
    }
    // True when `length` bytes from `at` lie inside the object area.
    bool fits(quint64 at, quint64 length) const
    {
        return at <= m_tableOffset && length <= m_tableOffset - at;
    }
    // The count of a data, string or container object, and where its contents start.
    bool count(quint64 at, quint64 *count, quint64 *first) const
    {
        *count = m_bytes[at] & 0xF;
        *first = at + 1;
        if (*count != 0xF)
            return true;
        if (!fits(*first, 1) || (m_bytes[*first] >> 4) != 0x1)
            return false;
        const unsigned width = 1u << (m_bytes[*first] & 0xF);
        if (width > 8 || !fits(*first + 1, width))
            return false;
        *count = readUInt(*first + 1, width);
        *first += 1 + width;
        return true;
    }
    bool reference(quint64 at, quint64 *index) const
    {
        if (!fits(at, m_refSize))
            return false;
        *index = readUInt(at, m_refSize);
        return *index < m_objectCount;
    }

    PlistValue object(quint64 index, int depth, Conversion &conversion)
    {
        const quint64 at = readUInt(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (depth > kMaximumDepth || at < 8 || at >= m_tableOffset) {
            conversion.malformed();
            return {};
        }
        const unsigned marker = m_bytes[at] >> 4;
        const unsigned info = m_bytes[at] & 0xF;
        switch (marker) {
        case 0x0:
            if (info == 0x8 || info == 0x9)
                return info == 0x9;
            break;
        case 0x1: { // integers: 1, 2 and 4 bytes unsigned, 8 signed, 16 signed
            const unsigned width = 1u << std::min(info, 5u);
            if (info > 4 || !fits(at + 1, width))
                break;
            if (width < 8)
                return qint64(readUInt(at + 1, width));
            if (width == 8)
                return qint64(readUInt(at + 1, 8));
            const quint64 high = readUInt(at + 1, 8), low = readUInt(at + 9, 8);
            if (high == 0)
                return PlistValue::fromUnsigned(low);
            if (high == ~quint64(0) && (low >> 63) != 0)
                return qint64(low);
            conversion.cannotKeep(QStringLiteral("it is an integer of more than 64 bits"));
            return {};
        }
        case 0x2: // reals: 4 or 8 bytes
        case 0x3: { // dates: 8 bytes, seconds from the reference date
            const unsigned width = 1u << info;
            if ((marker == 0x2 && info != 2 && info != 3) || (marker == 0x3 && info != 3)
                || !fits(at + 1, width))
                break;
            double value = 0;
            if (width == 4) {
                const auto bits = quint32(readUInt(at + 1, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                value = double(f);
            } else {
                const quint64 bits = readUInt(at + 1, 8);
                std::memcpy(&value, &bits, 8);
            }
            return marker == 0x2 ? PlistValue(value) : dateValue(value, conversion);
        }
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: { // UTF-16 string, big-endian
            const bool share = m_shared && index < m_shared->size() && (*m_shared)[index];
            if (share) {
                if (const auto found = m_read.find(index); found != m_read.end())
                    return found->second;
            }
            PlistValue value = payload(marker, at, conversion);
            if (share && !conversion.failed() && !value.isAbsent())
                m_read.emplace(index, value);
            return value;
        }
        case 0x8: // UID, info + 1 bytes
            if (!fits(at + 1, info + 1) || info > 7)
                break;
            return uidValue(readUInt(at + 1, info + 1));
        case 0xA: // array
        case 0xC: { // set, read as an array
            quint64 n = 0, first = 0;
            if (!count(at, &n, &first) || n > m_tableOffset / m_refSize
                || !fits(first, n * m_refSize))
                break;
            auto array = PlistArray::create();
            array->items().reserve(qsizetype(n));
            for (quint64 i = 0; i < n && !conversion.failed(); ++i) {
                quint64 child = 0;
                if (!reference(first + i * m_refSize, &child))
                    break;
                conversion.enterItem(qsizetype(i));
                PlistValue item = object(child, depth + 1, conversion);
                conversion.leave();
                array->append(item);
            }
            if (array->size() != qsizetype(n) && !conversion.failed())
                conversion.malformed();
            return array;
        }
        case 0xD: { // dictionary: the keys' references, then the values'
            quint64 n = 0, first = 0;
            if (!count(at, &n, &first) || n > m_tableOffset / (2 * m_refSize)
                || !fits(first, 2 * n * m_refSize))
                break;
            QList<PlistEntry> entries;
            entries.reserve(qsizetype(n));
            for (quint64 i = 0; i < n && !conversion.failed(); ++i) {
                quint64 keyIndex = 0, valueIndex = 0;
                if (!reference(first + i * m_refSize, &keyIndex)
                    || !reference(first + (n + i) * m_refSize, &valueIndex)) {
                    conversion.malformed();
                    break;
                }
                PlistValue key = keyString(keyIndex, conversion);
                if (conversion.failed())
                    break;
                conversion.enterKey(key.toString());
                entries.append({ std::move(key), object(valueIndex, depth + 1, conversion) });
                conversion.leave();
            }
            return PlistDictionary::create(std::move(entries));
        }
        default:
            break;
        }
        conversion.malformed();
        return {};
    }

    // The value of a data or string object.
    PlistValue payload(unsigned marker, quint64 at, Conversion &conversion) const
    {
        quint64 n = 0, first = 0;
        const quint64 unit = marker == 0x6 ? 2 : 1;
        if (!count(at, &n, &first) || n > m_tableOffset / unit || !fits(first, n * unit)) {
            conversion.malformed();
            return {};
        }
        const char *bytes = reinterpret_cast<const char *>(m_bytes + first);
        if (marker == 0x4)
            return QByteArray(bytes, qsizetype(n));
        if (marker == 0x5)
            return stringValue(QString::fromUtf8(bytes, qsizetype(n)), conversion);
        QString string(qsizetype(n), Qt::Uninitialized);
        for (quint64 i = 0; i < n; ++i)
            string[qsizetype(i)] = QChar(char16_t(readUInt(first + 2 * i, 2)));
        if (!QStringView(string).isValidUtf16()) {
            conversion.cannotKeep(QStringLiteral("it is a string that is not valid UTF-16"));
            return {};
        }
        return stringValue(std::move(string), conversion);
    }

    // A dictionary key: a string object, and one XML can hold.
    PlistValue keyString(quint64 index, Conversion &conversion)
    {
        const quint64 at = readUInt(m_tableOffset + index * m_offsetSize, m_offsetSize);
        const unsigned marker = at >= 8 && at < m_tableOffset ? m_bytes[at] >> 4 : 0;
        if (marker != 0x5 && marker != 0x6) {
            conversion.malformed();
            return {};
        }
        Conversion inner;
        PlistValue key = object(index, 0, inner);
        if (inner.failed()) {
            if (!key.isString() && !inner.message().contains(QLatin1String("NUL")))
                conversion.malformed();
            else
                conversion.cannotKeep(QStringLiteral("a key of this dictionary holds a NUL "
                                                     "character, which a property list written "
                                                     "as XML cannot hold"));
        }
        return key;
    }

    const unsigned char *m_bytes;
    quint64 m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_tableOffset = 0;
    const std::vector<bool> *m_shared;
    std::unordered_map<quint64, PlistValue> m_read; // shared strings and data, by object
};

// libplist's getters narrow some values it holds exactly: a date to 32-bit seconds, an
// integer of 2^63 and above to the same bits as a negative one. Its binary form of the
// node keeps them, and our binary reader reads that.
PlistValue exactly(plist_t node, Conversion &conversion)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    const QByteArray data(bin, qsizetype(length));
    free(bin);
    return BinaryReader(data).read(conversion);
}

// The values of a list libplist has parsed from XML.
PlistValue fromNode(plist_t node, int depth, Conversion &conversion)
{
    if (depth > kMaximumDepth) {
        conversion.malformed();
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts on a NUL inside.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        return stringValue(s ? QString::fromUtf8(s, qsizetype(length)) : QString(), conversion);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v >> 63)
            return exactly(node, conversion); // negative, or 2^63 and above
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
        if (sec == std::numeric_limits<int32_t>::min()
            || sec == std::numeric_limits<int32_t>::max())
            return exactly(node, conversion); // what the 32-bit getter could not hold
        return dateValue(double(sec) + double(usec) / 1e6, conversion);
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
        return uidValue(v);
    }
    case PLIST_ARRAY: {
        auto array = PlistArray::create();
        array->items().reserve(plist_array_get_size(node));
        // By iterator: fetching by index walks the list from its start every time.
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (qsizetype i = 0; it && !conversion.failed(); ++i) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item)
                break;
            conversion.enterItem(i);
            PlistValue value = fromNode(item, depth + 1, conversion);
            conversion.leave();
            array->append(value);
        }
        free(it);
        return array;
    }
    case PLIST_DICT: {
        QList<PlistEntry> entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it && !conversion.failed()) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            const QString name = QString::fromUtf8(key);
            free(key);
            conversion.enterKey(name);
            entries.append({ PlistValue(name), fromNode(item, depth + 1, conversion) });
            conversion.leave();
        }
        free(it);
        return PlistDictionary::create(std::move(entries));
    }
    default:
        conversion.malformed();
        return {};
    }
}

// XML as the platform writes it: its header, a tab a level, keys in order, reals in their
// shortest exact form. Carriage returns are written as references, since XML readers
// would read a raw one as a line feed; the other controls stay as they always were.
class XmlWriter
{
public:
    bool write(const PlistValue &value, int depth)
    {
        switch (value.type()) {
        case PlistValue::Type::Absent:
            return true; // nothing: skipped, as an absent item always was
        case PlistValue::Type::String:
            return element("string", value.toString(), depth);
        case PlistValue::Type::Integer:
            indent(depth);
            m_out += "<integer>";
            m_out += value.isUnsignedInteger() ? QByteArray::number(value.toUnsignedInteger())
                                               : QByteArray::number(value.toInteger());
            m_out += "</integer>\n";
            return true;
        case PlistValue::Type::Real:
            indent(depth);
            m_out += "<real>" + real(value.toReal()) + "</real>\n";
            return true;
        case PlistValue::Type::Boolean:
            indent(depth);
            m_out += value.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case PlistValue::Type::Date:
            return date(value.toDate(), depth);
        case PlistValue::Type::Data:
            data(value.toData(), depth);
            return true;
        case PlistValue::Type::Array: {
            const auto &items = value.toArray()->items();
            indent(depth);
            if (items.isEmpty()) {
                m_out += "<array/>\n";
                return true;
            }
            m_out += "<array>\n";
            for (const PlistValue &item : items) {
                if (!write(item, depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</array>\n";
            return true;
        }
        case PlistValue::Type::Dictionary: {
            const auto &entries = value.toDictionary()->entries();
            indent(depth);
            if (entries.isEmpty()) {
                m_out += "<dict/>\n";
                return true;
            }
            m_out += "<dict>\n";
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it.value().isAbsent())
                    continue;
                if (!element("key", it.key(), depth + 1) || !write(it.value(), depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</dict>\n";
            return true;
        }
        }
        return false;
    }

    QByteArray m_out;
    QString m_error;

private:
    void indent(int depth) { m_out.append(qsizetype(depth), '\t'); }

    bool element(const char *name, const QString &text, int depth)
    {
        if (text.contains(QChar(0))) {
            m_error = QStringLiteral("a string holds a NUL character, which a property list "
                                     "written as XML cannot hold");
            return false;
        }
        indent(depth);
        m_out += '<';
        m_out += name;
        m_out += '>';
        const QByteArray utf8 = text.toUtf8();
        for (const char c : utf8) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '\r':
                m_out += "&#13;";
                break;
            default:
                m_out += c;
            }
        }
        m_out += "</";
        m_out += name;
        m_out += ">\n";
        return true;
    }

    static QByteArray real(double value)
    {
        if (value == 0)
            return std::signbit(value) ? "-0.0" : "0.0";
        if (std::isnan(value))
            return "nan";
        if (std::isinf(value))
            return value > 0 ? "+infinity" : "-infinity";
        char buffer[64];
        const auto result
            = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
        return QByteArray(buffer, result.ptr - buffer);
    }

    bool date(const QDateTime &value, int depth)
    {
        const QDateTime utc = value.toUTC();
        const qint64 ms = utc.toMSecsSinceEpoch();
        if (!utc.isValid() || ms % 1000 != 0 || ms < kFirstWritableDate * 1000
            || ms >= kEndOfWritableDates * 1000) {
            m_error = QStringLiteral("a date is not in whole seconds of the years 1 to 9999, "
                                     "which is all a property list written as XML can hold");
            return false;
        }
        const QDate day = utc.date();
        const QTime time = utc.time();
        indent(depth);
        m_out += QStringLiteral("<date>%1-%2-%3T%4:%5:%6Z</date>\n")
                     .arg(day.year(), 4, 10, QLatin1Char('0'))
                     .arg(day.month(), 2, 10, QLatin1Char('0'))
                     .arg(day.day(), 2, 10, QLatin1Char('0'))
                     .arg(time.hour(), 2, 10, QLatin1Char('0'))
                     .arg(time.minute(), 2, 10, QLatin1Char('0'))
                     .arg(time.second(), 2, 10, QLatin1Char('0'))
                     .toLatin1();
        return true;
    }

    // Base64 in lines that end at column 76 counting a tab as eight, indented at most
    // eight tabs.
    void data(const QByteArray &bytes, int depth)
    {
        const int tabs = std::min(depth, 8);
        const qsizetype width = 76 - 8 * tabs;
        const QByteArray encoded = bytes.toBase64();
        indent(depth);
        m_out += "<data>\n";
        for (qsizetype at = 0; at < encoded.size(); at += width) {
            indent(tabs);
            m_out += QByteArrayView(encoded).sliced(at, std::min(width, encoded.size() - at));
            m_out += '\n';
        }
        indent(depth);
        m_out += "</data>\n";
    }
};

Error plistError(const QString &message, const QString &path = {})
{
    return Error(Plist::ErrorDomain, 1, message).withFilePath(path);
}

// A byte-order mark or UTF-16 is taken as such; what the parser gets is UTF-8. Text that
// does not decode is refused, saying why.
Result<QByteArray> asUtf8(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.mid(3);
    std::optional<QStringConverter::Encoding> encoding;
    if (data.startsWith("\xFF\xFE") || (data.size() >= 2 && data[0] != 0 && data[1] == 0))
        encoding = QStringConverter::Utf16LE;
    else if (data.startsWith("\xFE\xFF") || (data.size() >= 2 && data[0] == 0 && data[1] != 0))
        encoding = QStringConverter::Utf16BE;
    if (!encoding)
        return data;
    if (data.startsWith(QByteArrayView("\xFF\xFE\0\0", 4))
        || data.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))) {
        return plistError(QStringLiteral("the property list is in UTF-32, which is not read"));
    }
    const bool little = *encoding == QStringConverter::Utf16LE;
    QString text(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const auto low = uchar(data[little ? i : i + 1]), high = uchar(data[little ? i + 1 : i]);
        text[i / 2] = QChar(char16_t(high << 8 | low));
    }
    if (data.size() % 2 != 0 || !QStringView(text).isValidUtf16()) {
        return plistError(
            QStringLiteral("the property list is in UTF-16 but not valid UTF-16 text"));
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.toUtf8();
}

QString tooManyValues(qsizetype size)
{
    return QStringLiteral("the property list holds too many values for its size: they would "
                          "take more than %1 MB of memory; it is not read")
        .arg(memoryBudget(size) / (1024 * 1024));
}

} // namespace

namespace Plist {

Result<PlistValue> readData(const QByteArray &data)
{
    if (data.isEmpty())
        return plistError(QStringLiteral("the file is empty"));
    if (data.size() > kMaximumSize)
        return plistError(tooLarge());
    Conversion conversion;
    PlistValue value;
    if (data.startsWith("bplist00")) {
        std::vector<bool> shared;
        switch (binaryListWithinLimits(data, &shared)) {
        case BinaryScan::Fine:
            break;
        case BinaryScan::TooDeep:
            return plistError(QStringLiteral("the property list is nested too deeply"));
        case BinaryScan::TooLarge:
            return plistError(QStringLiteral("the property list repeats its contents too often "
                                             "to be read"));
        case BinaryScan::TooManyValues:
            return plistError(tooManyValues(data.size()));
        case BinaryScan::Malformed:
            return plistError(QStringLiteral("not a valid property list"));
        }
        value = BinaryReader(data, &shared).read(conversion);
    } else {
        const Result<QByteArray> decoded = asUtf8(data);
        if (!decoded)
            return decoded.error();
        const QByteArray &utf8 = *decoded;
        if (utf8.isEmpty())
            return plistError(QStringLiteral("not a valid property list"));
        if (!xmlNestingWithinLimit(utf8))
            return plistError(QStringLiteral("the property list is nested too deeply"));
        PlistHandle root;
        plist_from_xml(utf8.constData(), uint32_t(utf8.size()), &root.node);
        if (!root.node)
            return plistError(QStringLiteral("not a valid property list"));
        value = fromNode(root.node, 0, conversion);
    }
    if (conversion.failed())
        return plistError(conversion.message());
    return value;
}

QString tooLarge()
{
    return QStringLiteral("the property list is too large: more than %1 MB, far more than any "
                          "plug-in needs; it is not read")
        .arg(kMaximumSize / (1024 * 1024));
}

Result<PlistValue> readFile(const QString &path)
{
    // A pipe or device in place of a file would block the read for ever.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return plistError(QStringLiteral("%1: not a regular file").arg(path), path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return plistError(QStringLiteral("%1: %2").arg(path, file.errorString()), path);
    if (file.size() > kMaximumSize)
        return plistError(QStringLiteral("%1: %2").arg(path, tooLarge()), path);
    // One byte past the limit: a file that grew since its size was taken is refused too.
    Result<PlistValue> value = readData(file.read(kMaximumSize + 1));
    if (!value)
        return plistError(
            QStringLiteral("%1: %2").arg(path, value.error().localizedDescription()), path);
    return value;
}

Result<PlistDictionaryRef> readDictionaryFile(const QString &path)
{
    Result<PlistValue> value = readFile(path);
    if (!value)
        return value.error();
    if (!value->isDictionary())
        return plistError(
            QStringLiteral("%1: the property list is not a dictionary").arg(path), path);
    return value->toDictionary();
}

Result<QByteArray> toXml(const PlistValue &value)
{
    if (value.isAbsent())
        return plistError(QStringLiteral("nothing to write"));
    XmlWriter writer;
    writer.m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n";
    if (!writer.write(value, 0))
        return plistError(writer.m_error);
    writer.m_out += "</plist>\n";
    return writer.m_out;
}

Result<void> writeFile(const QString &path, const PlistValue &value)
{
    const Result<QByteArray> xml = toXml(value);
    if (!xml)
        return plistError(
            QStringLiteral("%1: %2").arg(path, xml.error().localizedDescription()), path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*xml) != xml->size() || !file.commit())
        return plistError(QStringLiteral("%1: %2").arg(path, file.errorString()), path);
    return {};
}

bool holdsCharactersXmlCannotHold(const PlistValue &value)
{
    const auto bad = [](const QString &text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
                return true;
        }
        return false;
    };
    switch (value.type()) {
    case PlistValue::Type::String:
        return bad(value.toString());
    case PlistValue::Type::Array:
        return std::any_of(value.toArray()->begin(), value.toArray()->end(),
            [](const PlistValue &item) { return holdsCharactersXmlCannotHold(item); });
    case PlistValue::Type::Dictionary: {
        const auto &entries = value.toDictionary()->entries();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (bad(it.key()) || holdsCharactersXmlCannotHold(it.value()))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace Plist
