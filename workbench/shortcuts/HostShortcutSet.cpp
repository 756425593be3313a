/*
 * Loads the host's menu shortcuts from a property list into a hash of encoded shortcut to menu
 * title, and answers lookups against it. readFile passes each usable item to insert, which encodes
 * key and mask together; contains and titleFor normalise their argument before searching the same
 * hash. TWBTaviShortcuts builds one set on its first call and hands the same pointer to later
 * callers.
 */
#include "HostShortcutSet.h"

#include "KeyEquivalent.h"
#include "Plist.h"
#include "Resources.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHostShortcuts, "twb.shortcuts.host")

namespace {

const QString kExportKey = QStringLiteral("com.apple.ibtool.document.export");
const QString kSeparatorKey = QStringLiteral("isSeparatorItem");
const QString kKeyEquivalentKey = QStringLiteral("keyEquivalent");
const QString kModifierMaskKey = QStringLiteral("keyEquivalentModifierMask");
const QString kTitleKey = QStringLiteral("title");

} // namespace

HostShortcutSet::HostShortcutSet()
{
    // The host's menus hold a hundred or so shortcuts.
    m_titles.reserve(128);
}

// Fails only for the file as a whole; a single item of the wrong type is passed over and the rest
// still load.
Result<HostShortcutSet> HostShortcutSet::readFile(const QString &path)
{
    HostShortcutSet set;
    const Result<PlistDictionaryRef> root = Plist::readDictionaryFile(path);
    if (!root)
        return root.error();
    const PlistDictionaryRef items = (*root)->value(kExportKey).toDictionary();
    if (!items)
        return Error(
            Plist::ErrorDomain, 1, QStringLiteral("%1: no \"%2\" dictionary").arg(path, kExportKey))
            .withFilePath(path);
    for (const PlistValue &value : items->entries()) {
        const PlistDictionaryRef item = value.toDictionary();
        // The null test must come first, since an entry that is not a dictionary cannot be asked
        // for its separator flag.
        if (!item || item->value(kSeparatorKey).toBool())
            continue;
        const PlistValue key = item->value(kKeyEquivalentKey);
        if (!key.isString() || key.toString().isEmpty())
            continue;
        const qint64 mask = item->value(kModifierMaskKey).toInteger();
        // A negative mask counts as no modifiers: cast directly, -1 would become
        // 18446744073709551615, with every modifier bit set.
        set.insert(key.toString(), mask < 0 ? 0 : quint64(mask), item->string(kTitleKey));
    }
    return set;
}

bool HostShortcutSet::contains(const QString &encodedShortcut) const
{
    return !encodedShortcut.isEmpty()
        && m_titles.contains(VLKeyEquivalentNormalizedEncodedString(encodedShortcut));
}

// An empty answer does not prove the shortcut free, because insert accepts items without a title;
// contains tells the two apart.
QString HostShortcutSet::titleFor(const QString &encodedShortcut) const
{
    return m_titles.value(VLKeyEquivalentNormalizedEncodedString(encodedShortcut));
}

void HostShortcutSet::insert(const QString &key, quint64 modifierMask, const QString &title)
{
    // Lookups search by the normalised form, so the string stored here has to be in that form to
    // be found.
    const QString encoded = encodedStringFromKeyEquivalent(key, modifierMask);
    // Two items may share a shortcut (the host resolves it by menu order); the first
    // title listed is the one reported.
    if (!m_titles.contains(encoded))
        m_titles.insert(encoded, title);
}

std::shared_ptr<const HostShortcutSet> TWBTaviShortcuts()
{
    // The initialiser runs once, so an empty set returned after a failure is also what every later
    // call gets.
    static const std::shared_ptr<const HostShortcutSet> shortcuts = [] {
        const QString path = TWBResourcePath(TWBHostShortcutsResourceName);
        if (path.isEmpty()) {
            qCWarning(lcHostShortcuts,
                "the host shortcut list %s is missing; "
                "no command is checked against the host's menus",
                qUtf8Printable(TWBHostShortcutsResourceName));
            return std::make_shared<const HostShortcutSet>();
        }
        const Result<HostShortcutSet> set = HostShortcutSet::readFile(path);
        if (!set)
            qCWarning(lcHostShortcuts, "cannot read the host shortcut list: %s",
                qUtf8Printable(set.error().localizedDescription()));
        // After a failed read, valueOr supplies an empty set, so callers always get a non-null
        // pointer.
        return std::make_shared<const HostShortcutSet>(set.valueOr(HostShortcutSet()));
    }();
    return shortcuts;
}
