#include "Plist.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// Seconds between the Unix epoch and the property-list reference date (2001-01-01).
constexpr qint64 kReferenceDateOffset = 978307200;
// The dates an XML list can hold: years 1 to 9999, in whole seconds.
constexpr qint64 kFirstWritableDate = -62135596800; // 0001-01-01, Unix time
constexpr qint64 kEndOfWritableDates = 253402300800; // 10000-01-01

// Values are freed recursively, and the binary reader reads recursively: nesting deeper
// than this is only ever a hostile file, refused before anything recurses.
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
// XML is counted as it is read, against a budget of a few times its size: every element
// takes at least seven bytes of text, and real lists (whose keys and short strings are
// made once) take about their own size. Only lists of empty containers or of nothing but
// keys and booleans come near it.
constexpr quint64 kXmlMemoryPerByte = 4;
quint64 xmlMemoryBudget(qsizetype size)
{
    return kXmlMemoryPerByte * quint64(size) + kMemoryAllowance;
}
// The cost of each kind of value in bytes, with the allocator's own: every value a slot;
// an array its object and its list of slots; a dictionary its object and its list of
// entries, each entry a key slot beside the value's; a string or data its block.
constexpr quint64 kValueCost = sizeof(PlistValue);
constexpr quint64 kArrayCost = 80;
constexpr quint64 kDictionaryCost = 80;
constexpr quint64 kEntryCost = sizeof(PlistValue);
constexpr quint64 kPayloadCost = 32;

// Where `terminator` ends, searching from `from`; null when the text ends first.
const char *pastTerminator(const char *from, const char *end, const char *terminator)
{
    const size_t n = strlen(terminator);
    for (const char *q = from; q < end; ++q) {
        q = static_cast<const char *>(memchr(q, terminator[0], size_t(end - q)));
        if (!q)
            break;
        if (size_t(end - q) >= n && memcmp(q, terminator, n) == 0)
            return q + n;
    }
    return nullptr;
}

// Where markup ends: at the first `terminator` outside quotes (and, with `brackets`, outside
// a "[...]" part, as in a document type); null when the text ends first.
const char *pastMarkup(const char *from, const char *end, const char *terminator, bool brackets)
{
    const size_t n = strlen(terminator);
    char quote = 0;
    int depth = 0;
    for (const char *q = from; q < end; ++q) {
        if (quote) {
            if (*q == quote)
                quote = 0;
        } else if (*q == '"' || *q == '\'') {
            quote = *q;
        } else if (brackets && *q == '[') {
            ++depth;
        } else if (brackets && *q == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && size_t(end - q) >= n && memcmp(q, terminator, n) == 0) {
            return q + n;
        }
    }
    return nullptr;
}

// Values are freed recursively, so nesting past kMaximumDepth is refused before any is
// built: the XML nesting is counted first (the reader checks its depth as well). The count
// must never fall below the reader's, whatever the reader passes over, so it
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
    const auto skipPast = [&](const char *from, const char *terminator) {
        const char *past = pastTerminator(from, end, terminator);
        return past ? past : end;
    };
    // A tag or declaration ends at the first ">" outside quotes (and, for a declaration,
    // outside its "[...]" part).
    const auto markupEnd = [&](const char *from) {
        const char *past = pastMarkup(from, end, ">", true);
        return past ? past : end;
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

BinaryScan binaryListWithinLimits(
    const QByteArray &data, qsizetype spareEntries, std::vector<bool> *shared)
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
        const quint64 spare = count > 0 ? quint64(spareEntries) : 0;
        refs->cost += marker == 0xD ? kDictionaryCost + (count + spare) * kEntryCost : kArrayCost;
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
    explicit BinaryReader(const QByteArray &data, const std::vector<bool> *shared = nullptr,
        qsizetype spareEntries = 0)
        : m_bytes(reinterpret_cast<const unsigned char *>(data.constData())),
          m_size(quint64(data.size())), m_shared(shared), m_spareEntries(spareEntries)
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
            entries.reserve(n > 0 ? qsizetype(n) + m_spareEntries : 0);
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
    const qsizetype m_spareEntries;
    std::unordered_map<quint64, PlistValue> m_read; // shared strings and data, by object
};

// The reader of XML lists: one pass over the text straight into values, with no tree of its
// own. What it takes is what the format's writers write: an optional declaration, comments,
// instructions and a document type (skipped, its declarations unused), a <plist> element
// around one value (or the value alone), and the value elements with their text, in which
// the five named entities, character references and CDATA sections stand for their text
// and comments for nothing.
// Characters XML 1.0 cannot hold are kept as they are, as this format always has been.
// Anything else (an unknown element or entity, text between elements, a tag left open) is
// not a valid property list. The values are counted as they are made against the budget,
// and the read stops when they would pass it.
class XmlReader
{
public:
    XmlReader(const QByteArray &utf8, quint64 budget, qsizetype spareEntries)
        : m_start(utf8.constData()), m_at(utf8.constData()), m_end(utf8.constData() + utf8.size()),
          m_budget(budget), m_spareEntries(spareEntries)
    {
    }

    // Absent, and `conversion` failed, when the list is refused; *overBudget says whether for
    // its values' memory.
    PlistValue read(Conversion &conversion, bool *overBudget)
    {
        PlistValue value = document(conversion);
        *overBudget = m_overBudget;
        if (m_overBudget || conversion.failed() || value.isAbsent()) {
            if (!conversion.failed())
                conversion.malformed();
            return {};
        }
        return value;
    }

private:
    enum class Kind { Open, Close, Empty };
    struct Tag
    {
        QByteArrayView name;
        Kind kind = Kind::Open;
    };
    // An array or dictionary being read, and whether it stands in the conversion's path.
    struct Frame
    {
        bool dictionary = false;
        bool entered = false;
        QList<PlistValue> items;
        QList<PlistEntry> entries;
        PlistValue key; // a dictionary's key that waits for its value
        bool hasKey = false;
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool startsWithAt(const char *at, const char *word) const
    {
        const size_t n = strlen(word);
        return size_t(m_end - at) >= n && memcmp(at, word, n) == 0;
    }
    bool startsWith(const char *word) const { return startsWithAt(m_at, word); }
    // Moves past `terminator`, or past markup that ends with it; false when the text ends
    // first. An instruction (the XML declaration among them) ends at the first "?>" outside
    // quotes, so one whose quotes do not close is damaged; a document type at the first ">"
    // outside quotes and its "[...]" part.
    bool skipPast(const char *terminator)
    {
        return moveTo(pastTerminator(m_at, m_end, terminator));
    }
    bool skipInstruction() { return moveTo(pastMarkup(m_at, m_end, "?>", false)); }
    bool skipDeclaration() { return moveTo(pastMarkup(m_at, m_end, ">", true)); }
    bool moveTo(const char *at)
    {
        if (!at)
            return false;
        m_at = at;
        return true;
    }
    // Skips white space, comments and instructions (and before the top value, a document
    // type); false at a malformed one.
    bool skipMisc(bool prolog)
    {
        for (;;) {
            while (m_at < m_end && isSpace(*m_at))
                ++m_at;
            if (startsWith("<!--")) {
                m_at += 4;
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<?")) {
                m_at += 2;
                if (!skipInstruction())
                    return false;
            } else if (prolog && startsWith("<!DOCTYPE")) {
                m_at += 9;
                if (!skipDeclaration())
                    return false;
            } else {
                return true;
            }
        }
    }
    // The tag at the current place (after skipMisc), its attributes passed over.
    bool tag(Tag *tag)
    {
        if (m_at >= m_end || *m_at != '<')
            return false;
        ++m_at;
        tag->kind = Kind::Open;
        if (m_at < m_end && *m_at == '/') {
            tag->kind = Kind::Close;
            ++m_at;
        }
        const char *name = m_at;
        while (m_at < m_end && !isSpace(*m_at) && *m_at != '>' && *m_at != '/')
            ++m_at;
        tag->name = QByteArrayView(name, m_at - name);
        if (tag->name.isEmpty())
            return false;
        char quote = 0;
        for (; m_at < m_end; ++m_at) {
            const char c = *m_at;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                if (tag->kind == Kind::Close)
                    return false;
                quote = c;
            } else if (c == '>') {
                ++m_at;
                return true;
            } else if (c == '<') {
                return false; // a tag left open
            } else if (c == '/' && tag->kind == Kind::Open && m_at + 1 < m_end && m_at[1] == '>') {
                tag->kind = Kind::Empty;
                m_at += 2;
                return true;
            } else if (tag->kind == Kind::Close && !isSpace(c)) {
                return false;
            }
        }
        return false;
    }
    bool closes(QByteArrayView name)
    {
        Tag end;
        return skipMisc(false) && tag(&end) && end.kind == Kind::Close && end.name == name;
    }

    // The text of an element up to its closing tag, entities and CDATA as their text,
    // comments left out.
    // Plain text is given as it stands in the list; other text is made in *buffer.
    bool text(QByteArrayView name, QByteArray *buffer, QByteArrayView *out)
    {
        const char *lt = static_cast<const char *>(memchr(m_at, '<', size_t(m_end - m_at)));
        if (lt && !memchr(m_at, '&', size_t(lt - m_at)) && startsWithAt(lt, "</")) {
            *out = QByteArrayView(m_at, lt - m_at);
            m_at = lt;
        } else if (!escapedText(buffer)) {
            return false;
        } else {
            *out = *buffer;
        }
        Tag end;
        return tag(&end) && end.kind == Kind::Close && end.name == name;
    }
    bool escapedText(QByteArray *out)
    {
        out->clear();
        for (;;) {
            const char *lt = static_cast<const char *>(memchr(m_at, '<', size_t(m_end - m_at)));
            if (!lt)
                return false;
            if (const char *amp = static_cast<const char *>(memchr(m_at, '&', size_t(lt - m_at)))) {
                out->append(m_at, amp - m_at);
                m_at = amp;
                if (!entity(out))
                    return false;
                continue;
            }
            out->append(m_at, lt - m_at);
            m_at = lt;
            if (startsWith("<![CDATA[")) {
                m_at += 9;
                const char *cdata = m_at;
                if (!skipPast("]]>"))
                    return false;
                out->append(cdata, m_at - 3 - cdata);
            } else if (startsWith("<!--")) {
                m_at += 4;
                if (!skipPast("-->"))
                    return false;
            } else {
                return true;
            }
        }
    }
    // An entity or character reference at the current place, appended as UTF-8.
    bool entity(QByteArray *out)
    {
        const char *semicolon = static_cast<const char *>(
            memchr(m_at, ';', size_t(std::min<qsizetype>(m_end - m_at, 12))));
        if (!semicolon)
            return false;
        const QByteArrayView name(m_at + 1, semicolon - m_at - 1);
        m_at = semicolon + 1;
        static const std::pair<const char *, char> named[]
            = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        for (const auto &[word, c] : named) {
            if (name == QByteArrayView(word)) {
                out->append(c);
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#')
            return false;
        const bool hex = name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        quint32 code = 0;
        const auto [ptr, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.isEmpty() || error != std::errc() || ptr != digits.data() + digits.size()
            || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        const char32_t character = code;
        out->append(QString::fromUcs4(&character, 1).toUtf8());
        return true;
    }

    // Gives back what a dictionary's entries grew beyond them, keeping the spare room asked
    // for; false when that room passes the budget.
    bool squeezeLeavingSpare(QList<PlistEntry> &entries)
    {
        const qsizetype size = entries.size();
        if (size == 0 || m_spareEntries == 0) {
            entries.squeeze();
            return true;
        }
        if (!charge(quint64(m_spareEntries) * kEntryCost))
            return false;
        if (entries.capacity() < size + m_spareEntries) {
            entries.reserve(size + m_spareEntries);
            return true;
        }
        // Shrinking keeps the list's capacity: squeezed with the spare entries in it, then
        // without them.
        entries.resize(size + m_spareEntries);
        entries.squeeze();
        entries.resize(size);
        return true;
    }

    bool charge(quint64 cost)
    {
        m_used += cost;
        if (m_used > m_budget)
            m_overBudget = true;
        return !m_overBudget;
    }

    // A string value, short ones made once and shared.
    PlistValue string(QByteArrayView utf8, Conversion &conversion)
    {
        constexpr qsizetype kShort = 64;
        // The first distinct ones: keys and the values a format repeats come early. A table
        // of the thousands of names and uuids a large list holds once each cost the reading
        // thread more memory than it saved.
        constexpr qsizetype kKept = 512;
        const bool small = utf8.size() <= kShort;
        if (small) {
            const auto found = m_strings.constFind(utf8);
            if (found != m_strings.constEnd())
                return *found;
        }
        PlistValue value = stringValue(QString::fromUtf8(utf8.data(), utf8.size()), conversion);
        if (!charge(kPayloadCost + 2 * quint64(utf8.size())))
            return {};
        // Kept under the list's own text, not a copy of it; text made from escapes lives in
        // a buffer the next one overwrites, so it is not kept (an empty text has no place).
        const std::less_equal<const char *> notAfter;
        const bool inList = utf8.isEmpty()
            || (notAfter(m_start, utf8.data()) && notAfter(utf8.data() + utf8.size(), m_end));
        if (small && inList && value.isString() && m_strings.size() < kKept)
            m_strings.insert(utf8, value);
        return value;
    }

    // The value of a scalar element whose text has been read.
    PlistValue scalar(QByteArrayView name, QByteArrayView text, Conversion &conversion)
    {
        if (name == "string")
            return string(text, conversion);
        const QByteArrayView trimmed = text.trimmed();
        if (name == "integer")
            return integer(trimmed, conversion);
        if (name == "real")
            return real(trimmed);
        if (name == "date")
            return date(trimmed, conversion);
        if (name == "data") {
            QByteArray compact;
            compact.reserve(text.size());
            for (const char c : text) {
                if (!isSpace(c))
                    compact.append(c);
            }
            auto decoded = QByteArray::fromBase64Encoding(
                compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return {};
            if (!charge(kPayloadCost + quint64(decoded.decoded.size())))
                return {};
            return decoded.decoded;
        }
        return {};
    }
    PlistValue integer(QByteArrayView text, Conversion &conversion)
    {
        const bool negative = text.startsWith('-');
        QByteArrayView digits = negative || text.startsWith('+') ? text.sliced(1) : text;
        int base = 10;
        if (digits.startsWith("0x") || digits.startsWith("0X")) {
            base = 16;
            digits = digits.sliced(2);
        }
        quint64 magnitude = 0;
        const auto [ptr, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        if (digits.isEmpty() || ptr != digits.data() + digits.size()) {
            if (error != std::errc::result_out_of_range)
                return {};
        }
        const quint64 limit = quint64(1) << 63;
        if (error == std::errc::result_out_of_range || (negative && magnitude > limit)) {
            conversion.cannotKeep(QStringLiteral("it is an integer of more than 64 bits"));
            return {};
        }
        if (negative)
            return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
        return PlistValue::fromUnsigned(magnitude);
    }
    // Out of the range of a double (1e400) is not read: no value would be the file's.
    static PlistValue real(QByteArrayView text)
    {
        const QByteArray lower = text.toByteArray().toLower();
        const bool negative = lower.startsWith('-');
        const QByteArray bare = negative || lower.startsWith('+') ? lower.mid(1) : lower;
        if (bare == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (bare == "inf" || bare == "infinity")
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        if (bare.isEmpty() || !(std::isdigit(uchar(bare[0])) || bare[0] == '.'))
            return {};
        double value = 0;
        const auto [ptr, error]
            = std::from_chars(bare.constData(), bare.constData() + bare.size(), value);
        if (ptr != bare.constData() + bare.size() || error != std::errc())
            return {};
        return negative ? -value : value;
    }
    // YYYY-MM-DDTHH:MM:SSZ; a fraction of a second is refused, as XML writers cannot
    // give it back.
    static PlistValue date(QByteArrayView text, Conversion &conversion)
    {
        const auto number = [&](qsizetype at, qsizetype length, int *out) {
            if (at + length > text.size())
                return false;
            int value = 0;
            for (qsizetype i = at; i < at + length; ++i) {
                if (!std::isdigit(uchar(text[i])))
                    return false;
                value = value * 10 + (text[i] - '0');
            }
            *out = value;
            return true;
        };
        const auto charAt = [&](qsizetype at) { return at < text.size() ? text[at] : '\0'; };
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (!number(0, 4, &year) || charAt(4) != '-' || !number(5, 2, &month) || charAt(7) != '-'
            || !number(8, 2, &day) || charAt(10) != 'T' || !number(11, 2, &hour)
            || charAt(13) != ':' || !number(14, 2, &minute) || charAt(16) != ':'
            || !number(17, 2, &second))
            return {};
        if (text.sliced(19) != "Z") {
            if (charAt(19) == '.') {
                conversion.cannotKeep(QStringLiteral(
                    "it is a date with fractions of a second, which a property list written "
                    "as XML cannot hold"));
            }
            return {};
        }
        const QDate d(year, month, day);
        const QTime t(hour, minute, second);
        if (year < 1 || !d.isValid() || !t.isValid())
            return {};
        return QDateTime(d, t, QTimeZone::utc());
    }

    PlistValue document(Conversion &conversion)
    {
        if (!skipMisc(true))
            return {};
        Tag top;
        if (!tag(&top))
            return {};
        if (top.name == "plist") {
            if (top.kind != Kind::Open || !skipMisc(false))
                return {};
            Tag first;
            if (!tag(&first))
                return {};
            PlistValue value = element(first, conversion);
            if (value.isAbsent() || !closes("plist"))
                return {};
            return finish(std::move(value));
        }
        PlistValue value = element(top, conversion);
        return value.isAbsent() ? value : finish(std::move(value));
    }
    PlistValue finish(PlistValue value)
    {
        if (!skipMisc(false) || m_at != m_end)
            return {};
        return value;
    }

    // The value that starts with `first`, whole; containers are read with a stack of their
    // own, so that no depth of nesting recurses. Each open container gathers its items (a
    // dictionary its entries) in a list of its own, which becomes the container's.
    PlistValue element(Tag first, Conversion &conversion)
    {
        std::vector<Frame> frames;
        QByteArray buffer;
        Tag t = first;
        for (;;) {
            PlistValue value;
            bool made = false;
            bool entered = false;
            if (t.kind == Kind::Close) {
                if (frames.empty())
                    return {};
                Frame &frame = frames.back();
                if (t.name != (frame.dictionary ? "dict" : "array") || frame.hasKey)
                    return {}; // a key without its value, or another element's end
                // A small list gives back what it grew beyond its items (a copy); a large
                // one keeps it, as the pages it never wrote take no memory.
                constexpr qsizetype kSmall = 1024;
                if (frame.dictionary) {
                    if (frame.entries.size() < kSmall && !squeezeLeavingSpare(frame.entries))
                        return {};
                    value = PlistDictionary::create(std::move(frame.entries));
                } else {
                    if (frame.items.size() < kSmall)
                        frame.items.squeeze();
                    value = PlistArray::create(std::move(frame.items));
                }
                entered = frame.entered;
                frames.pop_back();
                made = true;
            } else {
                // An element in a dictionary is its key or the value after one.
                Frame *parent = frames.empty() ? nullptr : &frames.back();
                const bool wantsKey = parent && parent->dictionary && !parent->hasKey;
                if (wantsKey != (t.name == "key"))
                    return {};
                if (!charge(wantsKey ? kEntryCost : kValueCost))
                    return {};
                if (parent && !wantsKey) {
                    entered = true;
                    if (parent->dictionary)
                        conversion.enterKey(parent->key.toString());
                    else
                        conversion.enterItem(parent->items.size());
                }
                if (t.name == "array" || t.name == "dict") {
                    const bool dictionary = t.name == "dict";
                    if (!charge(dictionary ? kDictionaryCost : kArrayCost))
                        return {};
                    if (t.kind == Kind::Empty) {
                        value = dictionary ? PlistValue(PlistDictionary::create())
                                           : PlistValue(PlistArray::create());
                        made = true;
                    } else {
                        if (int(frames.size()) >= kMaximumDepth)
                            return {};
                        Frame frame;
                        frame.dictionary = dictionary;
                        frame.entered = entered;
                        frames.push_back(std::move(frame));
                        entered = false; // left when it closes
                    }
                } else if (t.name == "true" || t.name == "false") {
                    if (t.kind == Kind::Open && !closes(t.name))
                        return {};
                    value = t.name == "true";
                    made = true;
                } else if (t.name == "key" || t.name == "string" || t.name == "integer"
                    || t.name == "real" || t.name == "date" || t.name == "data") {
                    QByteArrayView content;
                    if (t.kind == Kind::Open && !text(t.name, &buffer, &content))
                        return {};
                    value = scalar(
                        t.name == "key" ? QByteArrayView("string") : t.name, content, conversion);
                    if (value.isAbsent() || conversion.failed())
                        return {};
                    made = true;
                } else {
                    return {};
                }
            }
            if (entered)
                conversion.leave();
            if (made) {
                if (frames.empty())
                    return value;
                Frame &parent = frames.back();
                if (!parent.dictionary) {
                    parent.items.append(std::move(value));
                } else if (!parent.hasKey) {
                    parent.key = std::move(value);
                    parent.hasKey = true;
                } else {
                    parent.entries.append({ std::move(parent.key), std::move(value) });
                    parent.hasKey = false;
                }
            }
            if (!skipMisc(false) || !tag(&t))
                return {};
        }
    }

    const char *const m_start;
    const char *m_at;
    const char *const m_end;
    const quint64 m_budget;
    const qsizetype m_spareEntries;
    quint64 m_used = 0;
    bool m_overBudget = false;
    QHash<QByteArrayView, PlistValue> m_strings; // short strings, made once
};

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

QString tooManyValues(quint64 budget)
{
    return QStringLiteral("the property list holds too many values for its size: they would "
                          "take more than %1 MB of memory; it is not read")
        .arg(budget / (1024 * 1024));
}

} // namespace

namespace Plist {

Result<PlistValue> readData(const QByteArray &data, ReadOptions options)
{
    if (data.isEmpty())
        return plistError(QStringLiteral("the file is empty"));
    if (data.size() > kMaximumSize)
        return plistError(tooLarge());
    Conversion conversion;
    PlistValue value;
    if (data.startsWith("bplist00")) {
        std::vector<bool> shared;
        switch (binaryListWithinLimits(data, options.spareEntries, &shared)) {
        case BinaryScan::Fine:
            break;
        case BinaryScan::TooDeep:
            return plistError(QStringLiteral("the property list is nested too deeply"));
        case BinaryScan::TooLarge:
            return plistError(QStringLiteral("the property list repeats its contents too often "
                                             "to be read"));
        case BinaryScan::TooManyValues:
            return plistError(tooManyValues(memoryBudget(data.size())));
        case BinaryScan::Malformed:
            return plistError(QStringLiteral("not a valid property list"));
        }
        value = BinaryReader(data, &shared, options.spareEntries).read(conversion);
    } else {
        const Result<QByteArray> decoded = asUtf8(data);
        if (!decoded)
            return decoded.error();
        const QByteArray &utf8 = *decoded;
        if (utf8.isEmpty())
            return plistError(QStringLiteral("not a valid property list"));
        if (!xmlNestingWithinLimit(utf8))
            return plistError(QStringLiteral("the property list is nested too deeply"));
        bool overBudget = false;
        value = XmlReader(utf8, xmlMemoryBudget(data.size()), options.spareEntries)
                    .read(conversion, &overBudget);
        if (overBudget)
            return plistError(tooManyValues(xmlMemoryBudget(data.size())));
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

Result<PlistValue> readFile(const QString &path, ReadOptions options)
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
    // As much as the file holds, not a buffer of the limit for every small file; one byte
    // more shows whether it grew since its size was taken, and then it is read on up to one
    // byte past the limit, so a file that grew beyond it is refused too.
    const qint64 size = file.size();
    QByteArray data = file.read(size + 1);
    if (data.size() > size)
        data += file.read(kMaximumSize + 1 - data.size());
    Result<PlistValue> value = readData(data, options);
    if (!value)
        return plistError(
            QStringLiteral("%1: %2").arg(path, value.error().localizedDescription()), path);
    return value;
}

Result<PlistDictionaryRef> readDictionaryFile(const QString &path, ReadOptions options)
{
    Result<PlistValue> value = readFile(path, options);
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
