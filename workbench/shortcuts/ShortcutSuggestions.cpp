/*
 * Lists shortcuts close to a given one, in order of preference and without duplicates.
 * TWBShortcutCandidates splits the encoded form, pairs the original key with the ranked modifier
 * sets, then does the same for each neighbouring key. The position in the list is the only ranking
 * a caller gets, so the order of the loops and of the add calls matters.
 */
#include "ShortcutSuggestions.h"

#include "ShortcutNotation.h"

#include <QList>

#include <algorithm>
#include <tuple>

namespace {

struct ModifierSet
{
    bool shift = false;
    bool option = false;
    bool control = false;
    bool command = false;

    int count() const { return int(shift) + int(option) + int(control) + int(command); }
    // The number of modifiers that differ, from 0 to 4: Ctrl to Ctrl+Alt is 1, Ctrl to Alt is 2.
    int distanceTo(const ModifierSet &other) const
    {
        return int(shift != other.shift) + int(option != other.option)
            + int(control != other.control) + int(command != other.command);
    }
    bool operator==(const ModifierSet &) const = default;
};

ModifierSet setOf(const ShortcutParts &parts)
{
    return { parts.shift, parts.option, parts.control, parts.command };
}

bool isLetter(const QString &key)
{
    // Expects the lower-case key that fromEncoded gives; a capital would fail the last comparison,
    // as digits and punctuation do.
    return key.size() == 1 && key.at(0).isLetter() && key.at(0).toUpper() != key.at(0);
}

// The modifier sets a key can take, nearest to `from` first; among equally near ones those
// that keep Ctrl as it was (a bare key gains it first), then the smaller ones, and Super
// (the desktop's key) after Ctrl and Alt.
QList<ModifierSet> modifierSets(const ModifierSet &from, bool letter)
{
    // True as well for a bare or merely shifted key, so that Ctrl is the first modifier it gains.
    const bool wantsCommand = from.command || !(from.option || from.control);
    QList<ModifierSet> sets;
    // Each number is one combination: bit 1 is option, 2 command, 4 control and 8 shift, placed in
    // the order of the struct's fields.
    for (int bits = 0; bits < 16; ++bits) {
        const ModifierSet set { bool(bits & 8), bool(bits & 1), bool(bits & 4), bool(bits & 2) };
        // Shift is skipped for other keys because encoded() would drop it and yield a duplicate. A
        // letter keeps 14 of the 16 sets, another key 7.
        if ((set.shift && !letter) || !(set.option || set.control || set.command))
            continue;
        sets.append(set);
    }
    // Tuples compare left to right and false sorts before true. From Ctrl alone, the nearest
    // others all differ by one and keep Ctrl, so the last two fields decide: Ctrl+Alt, Ctrl+Shift,
    // Ctrl+Super.
    std::stable_sort(sets.begin(), sets.end(), [&](const ModifierSet &a, const ModifierSet &b) {
        const auto rank = [&](const ModifierSet &set) {
            return std::make_tuple(set.distanceTo(from), set.command != wantsCommand, set.count(),
                set.control, set.shift);
        };
        return rank(a) < rank(b);
    });
    return sets;
}

// The keys beside one key, nearest first.
QStringList neighbouringKeys(const QString &key)
{
    static const QStringList rows { QStringLiteral("1234567890-="), QStringLiteral("qwertyuiop[]"),
        QStringLiteral("asdfghjkl;'"), QStringLiteral("zxcvbnm,./") };
    QStringList keys;
    const auto add = [&keys, &key](const QString &candidate) {
        if (!candidate.isEmpty() && candidate != key && !keys.contains(candidate))
            keys.append(candidate);
    };
    if (key.size() == 1) {
        for (qsizetype row = 0; row < rows.size(); ++row) {
            const qsizetype column = rows.at(row).indexOf(key.at(0));
            if (column < 0)
                continue;
            const auto at = [](qsizetype r, qsizetype c) {
                // Rows differ in length and edge keys lack neighbours; the empty string returned
                // here is dropped by add.
                if (r < 0 || r >= rows.size() || c < 0 || c >= rows.at(r).size())
                    return QString();
                return QString(rows.at(r).at(c));
            };
            // For "s" these calls give a, d, w, x and f; there is nothing two places to the left.
            add(at(row, column - 1));
            add(at(row, column + 1));
            add(at(row - 1, column));
            add(at(row + 1, column));
            add(at(row, column - 2));
            add(at(row, column + 2));
            return keys;
        }
    }
    // Function keys F1 to F35 (private-use codes), the arrows and the paging keys.
    const char32_t code = key.size() == 1 ? key.at(0).unicode() : 0;
    if (code >= 0xF704 && code <= 0xF726) {
        for (const int step : { -1, 1, -2, 2 }) {
            // The unsigned addition wraps, so a step of -1 really gives the code before. F5 yields
            // F4, F6, F3, F7, and F1 only F2 and F3.
            const char32_t next = code + char32_t(step);
            if (next >= 0xF704 && next <= 0xF726)
                add(QString(QChar(char16_t(next))));
        }
        return keys;
    }
    static const QList<QList<char16_t>> groups { { 0xF700, 0xF701, 0xF702, 0xF703 },
        { 0xF72C, 0xF72D, 0xF729, 0xF72B } };
    for (const QList<char16_t> &group : groups) {
        if (group.contains(char16_t(code))) {
            for (const char16_t other : group)
                add(QString(QChar(other)));
        }
    }
    // A key in no row, range or group, such as Space, has no neighbours and gets only other
    // modifier sets.
    return keys;
}

} // namespace

QStringList TWBShortcutCandidates(const QString &encoded)
{
    const ShortcutParts original = ShortcutParts::fromEncoded(encoded);
    if (original.key.isEmpty())
        return {};
    const ModifierSet from = setOf(original);
    QStringList candidates;
    const auto add = [&](const QString &key, const ModifierSet &set) {
        ShortcutParts parts;
        parts.key = key;
        parts.shift = set.shift;
        parts.option = set.option;
        parts.control = set.control;
        parts.command = set.command;
        const QString candidate = parts.encoded();
        if (candidate != encoded && !candidates.contains(candidate))
            candidates.append(candidate);
    };
    for (const ModifierSet &set : modifierSets(from, isLetter(original.key))) {
        // Compares sets rather than strings, since the original may spell its prefixes in another
        // order than encoded() writes them and would slip past the check in add.
        if (!(set == from))
            add(original.key, set);
    }
    for (const QString &key : neighbouringKeys(original.key)) {
        // Ranked anew for each key because a neighbour may differ in kind: ";" beside "l" takes no
        // Shift. The original set is kept here, so "@s" leads to "@a" first.
        for (const ModifierSet &set : modifierSets(from, isLetter(key)))
            add(key, set);
    }
    return candidates;
}
