/*
 * Collects the key combinations that the desktop has claimed and puts them in the application's
 * own encoded form, so a shortcut can be looked up and its action named. GNOME settings and the
 * KDE shortcut file are parsed separately, but both end in encodedShortcut and insert, which fill
 * one map. GNOME entries keep only schema and key; their readable summaries are fetched together,
 * under a lock, when actionFor first needs one. The last two functions share one cached set for
 * the process and drop it when it should be read again.
 */
#include "DesktopShortcutSet.h"

#include "DesktopSettings.h"
#include "KeyEquivalent.h"

#include <QFile>
#include <QKeySequence>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The length of the <name> at the start of `text`, brackets included, or 0 when it starts
// with none.
qsizetype gtkModifierLength(QStringView text)
{
    if (!text.startsWith(QLatin1Char('<')))
        return 0;
    // For "<Alt>t" the scan stops at index 4, the closing bracket, and the result is 5. "<>" and
    // an unclosed "<Alt" both give 0, which ends the caller's loop.
    qsizetype at = 1;
    while (at < text.size()) {
        const char16_t c = text.at(at).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_'))
            break;
        ++at;
    }
    return at > 1 && at < text.size() && text.at(at) == QLatin1Char('>') ? at + 1 : 0;
}

// GTK's names of the keys the format can hold, when they are not a single character.
int qtKeyForKeysymName(const QString &name)
{
    static const QHash<QString, int> keys = [] {
        QHash<QString, int> table {
            { QStringLiteral("space"), Qt::Key_Space },
            { QStringLiteral("Return"), Qt::Key_Return },
            { QStringLiteral("KP_Enter"), Qt::Key_Enter },
            { QStringLiteral("Escape"), Qt::Key_Escape },
            { QStringLiteral("Tab"), Qt::Key_Tab },
            { QStringLiteral("ISO_Left_Tab"), Qt::Key_Backtab },
            { QStringLiteral("BackSpace"), Qt::Key_Backspace },
            { QStringLiteral("Delete"), Qt::Key_Delete },
            { QStringLiteral("Insert"), Qt::Key_Insert },
            { QStringLiteral("Home"), Qt::Key_Home },
            { QStringLiteral("End"), Qt::Key_End },
            { QStringLiteral("Page_Up"), Qt::Key_PageUp },
            { QStringLiteral("Page_Down"), Qt::Key_PageDown },
            { QStringLiteral("Left"), Qt::Key_Left },
            { QStringLiteral("Right"), Qt::Key_Right },
            { QStringLiteral("Up"), Qt::Key_Up },
            { QStringLiteral("Down"), Qt::Key_Down },
            { QStringLiteral("Print"), Qt::Key_Print },
            { QStringLiteral("Pause"), Qt::Key_Pause },
            { QStringLiteral("Scroll_Lock"), Qt::Key_ScrollLock },
            { QStringLiteral("Sys_Req"), Qt::Key_SysReq },
            { QStringLiteral("Menu"), Qt::Key_Menu },
            { QStringLiteral("Help"), Qt::Key_Help },
            { QStringLiteral("comma"), Qt::Key_Comma },
            { QStringLiteral("period"), Qt::Key_Period },
            { QStringLiteral("minus"), Qt::Key_Minus },
            { QStringLiteral("equal"), Qt::Key_Equal },
            { QStringLiteral("plus"), Qt::Key_Plus },
            { QStringLiteral("slash"), Qt::Key_Slash },
            { QStringLiteral("backslash"), Qt::Key_Backslash },
            { QStringLiteral("semicolon"), Qt::Key_Semicolon },
            { QStringLiteral("apostrophe"), Qt::Key_Apostrophe },
            { QStringLiteral("grave"), Qt::Key_QuoteLeft },
            { QStringLiteral("bracketleft"), Qt::Key_BracketLeft },
            { QStringLiteral("bracketright"), Qt::Key_BracketRight },
        };
        // Qt numbers its function keys in sequence, so "F5" becomes Qt::Key_F1 + 4.
        for (int n = 1; n <= 35; ++n)
            table.insert(QStringLiteral("F%1").arg(n), Qt::Key_F1 + n - 1);
        return table;
    }();
    // The lookup is case-sensitive: "Return" is found, "return" is not.
    if (const auto found = keys.constFind(name); found != keys.constEnd())
        return *found;
    // Letters and digits are their own names.
    if (name.size() == 1 && name.at(0).isLetterOrNumber() && name.at(0).unicode() < 0x80)
        return name.at(0).toUpper().unicode();
    // Zero means unknown, which also covers an empty name and words such as "disabled".
    return 0;
}

bool isLetterKey(int qtKey)
{
    return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
}

} // namespace

const QStringList &DesktopShortcutSet::gnomeSchemas()
{
    static const QStringList schemas { QStringLiteral("org.gnome.desktop.wm.keybindings"),
        QStringLiteral("org.gnome.shell.keybindings"),
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys") };
    return schemas;
}

DesktopShortcutSet DesktopShortcutSet::read()
{
    DesktopShortcutSet set;
    // GNOME comes before KDE, and insert keeps the first entry, so GNOME's action is the one named
    // when both claim the same keys. Both sources are read whichever desktop is running.
    set.readGnomeSchemas(gnomeSchemas());
    const QString kde = QStandardPaths::locate(
        QStandardPaths::GenericConfigLocation, QStringLiteral("kglobalshortcutsrc"));
    if (!kde.isEmpty())
        set.readKdeGlobalShortcuts(kde);
    return set;
}

bool DesktopShortcutSet::contains(const QString &encodedShortcut) const
{
    return !encodedShortcut.isEmpty() && m_actions.contains(encodedShortcut);
}

QString DesktopShortcutSet::actionFor(const QString &encodedShortcut) const
{
    const auto found = m_actions.constFind(encodedShortcut);
    if (found == m_actions.constEnd())
        return QString();
    // An entry without a schema came with its text, as KDE's do, and needs neither the lock nor
    // the summaries.
    if (found->schema.isEmpty())
        return found->text;
    // The lock covers both the read flag and the texts, so concurrent callers cannot start the
    // helper twice. It is held while the summaries are fetched, and readSummaries relies on the
    // caller holding it.
    const QMutexLocker locker(&m_summaries->lock);
    if (!m_summaries->read)
        readSummaries();
    // A key without a summary is shown by its raw settings name, so a known shortcut still gets
    // some label.
    const QString text = m_summaries->texts.value({ found->schema, found->key });
    return text.isEmpty() ? found->key : text;
}

void DesktopShortcutSet::readSummaries() const
{
    // Asked once, whatever the answer: a helper that failed is not run again for each
    // shortcut shown.
    m_summaries->read = true;
    QList<DesktopSettings::SchemaKey> keys;
    // Collects from the whole map, not just the shortcut asked about, so one request serves later
    // lookups too.
    for (const Action &action : m_actions) {
        if (!action.schema.isEmpty())
            keys.append({ action.schema, action.key });
    }
    // Each key once, those of one schema together.
    std::sort(keys.begin(), keys.end());
    // std::unique removes only neighbouring duplicates, so the sort must come first. An action
    // with two accelerators appears twice in the map but is asked for once.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Answers are paired with keys by position, so the list must hold one text per key, in the
    // order given.
    const QStringList summaries = DesktopSettings::keySummaries(keys);
    for (qsizetype i = 0; i < keys.size(); ++i)
        m_summaries->texts.insert(keys.at(i), summaries.at(i));
}

QString DesktopShortcutSet::encodedShortcut(int qtKey, bool shift, quint64 modifierMask)
{
    // With Shift only a letter keeps its meaning: the format reads Shift from the key's case.
    if (shift && !isLetterKey(qtKey))
        return QString();
    // Shift goes into the key string and the other modifiers into the mask. Shift+5 has already
    // been turned away above, while Shift+Q goes on with Shift set. An empty key string means the
    // key has no form in the format.
    const QString key = VLKeyEquivalentKeyStringFromQt(
        qtKey, shift ? Qt::ShiftModifier : Qt::NoModifier, QString());
    if (key.isEmpty())
        return QString();
    return encodedStringFromKeyEquivalent(key, modifierMask);
}

bool DesktopShortcutSet::insert(const QString &encoded, const Action &action)
{
    // An empty encoding marks a combination that the format cannot express; false tells the caller
    // that nothing was recorded.
    if (encoded.isEmpty())
        return false;
    // The first claim stays. A repeat still returns true, because the combination is in the set
    // either way.
    if (!m_actions.contains(encoded))
        m_actions.insert(encoded, action);
    return true;
}

bool DesktopShortcutSet::insertGtkAccelerator(const QString &accelerator, const QString &action)
{
    return insertGtk(accelerator, Action { action, {}, {} });
}

// Strips modifiers from the front until none is left, then treats the remainder as one key name.
// "<Primary><Alt>t" loses 9 and then 5 characters, sets the Command and Option bits, and leaves
// "t", which becomes Qt::Key_T. An unknown modifier rejects the whole accelerator, since leaving
// it out would claim a different combination.
bool DesktopShortcutSet::insertGtk(const QString &accelerator, const Action &action)
{
    QStringView rest = QStringView(accelerator).trimmed();
    bool shift = false;
    quint64 mask = 0;
    // Leading modifiers, each written <name> (ASCII letters, digits and underscores). Read
    // by hand: a regular expression would compile its engine, and its JIT, at every open.
    for (;;) {
        const qsizetype length = gtkModifierLength(rest);
        if (!length)
            break;
        // Drops the two brackets and ignores case, so "<Control>" and "<control>" are the same.
        const QString name = rest.mid(1, length - 2).toString().toLower();
        if (name == QLatin1String("shift"))
            shift = true;
        else if (name == QLatin1String("control") || name == QLatin1String("ctrl")
            || name == QLatin1String("ctl") || name == QLatin1String("primary"))
            mask |= VLKeyEquivalentModifierCommand;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
            mask |= VLKeyEquivalentModifierOption;
        else if (name == QLatin1String("super") || name == QLatin1String("mod4"))
            mask |= VLKeyEquivalentModifierControl;
        else
            return false; // Meta, Hyper, Release: nothing the format has
        rest = rest.mid(length);
    }
    const int key = qtKeyForKeysymName(rest.toString());
    if (!key)
        return false;
    return insert(encodedShortcut(key, shift, mask), action);
}

bool DesktopShortcutSet::insertKdeShortcut(const QString &portableText, const QString &action)
{
    const QKeySequence sequence
        = QKeySequence::fromString(portableText.trimmed(), QKeySequence::PortableText);
    // Empty text gives a count of 0, and a chord such as "Ctrl+K, Ctrl+C" gives 2; the set holds
    // single combinations only.
    if (sequence.count() != 1)
        return false;
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // The mask has no place for the keypad, so going on would record keypad 5 as the ordinary 5.
    if (modifiers & Qt::KeypadModifier)
        return false;
    quint64 mask = 0;
    // The same mapping as for GTK names: Control to Command, Alt to Option, and Meta, GTK's Super,
    // to Control. They must agree, or one combination would be encoded differently depending on
    // its source.
    if (modifiers & Qt::ControlModifier)
        mask |= VLKeyEquivalentModifierCommand;
    if (modifiers & Qt::AltModifier)
        mask |= VLKeyEquivalentModifierOption;
    if (modifiers & Qt::MetaModifier)
        mask |= VLKeyEquivalentModifierControl;
    return insert(encodedShortcut(int(combination.key()), modifiers & Qt::ShiftModifier, mask),
        Action { action, {}, {} });
}

void DesktopShortcutSet::readGnomeSchemas(const QStringList &schemaIds)
{
    for (const DesktopSettings::StringsKey &key : DesktopSettings::stringKeys(schemaIds)) {
        // A key may list several accelerators, and each becomes its own entry. The text stays
        // empty and the schema is set, which makes actionFor look up the summary later.
        // Accelerators that cannot be expressed are skipped.
        for (const QString &accelerator : key.values)
            insertGtk(accelerator, Action { {}, key.schema, key.key });
    }
}

namespace {

// A kglobalshortcutsrc value: "current,default,description", where a shortcut field may
// hold several shortcuts separated by an escaped tab and a comma in a shortcut is escaped.
QStringList splitKdeFields(const QString &value)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The escaped character is consumed here, so an escaped comma never reaches the separator
        // test below. A lone backslash at the very end is kept as it is.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            field += next == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : next;
        } else if (c == QLatin1Char(',') && fields.size() < 2) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Appending the last field unconditionally means that even an empty value yields one field,
    // which the caller's first() depends on.
    fields.append(field);
    return fields;
}

} // namespace

void DesktopShortcutSet::readKdeGlobalShortcuts(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened adds nothing, and the set keeps what it already has.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Group headers are skipped, so entries from different groups land in the same map.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no equals sign as well as those with nothing before it.
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        if (name.startsWith(QLatin1String("_k_")))
            continue;
        const QStringList fields = splitKdeFields(line.mid(equals + 1));
        // The description names the action; when it is missing or blank, the entry's name stands
        // in.
        const QString action = fields.size() > 2 && !fields.at(2).trimmed().isEmpty()
            ? fields.at(2).trimmed()
            : name;
        // Only the current shortcuts are used, not the defaults in the second field. An empty or
        // "none" entry means nothing is assigned.
        for (const QString &shortcut : fields.first().split(QLatin1Char('\t'))) {
            if (shortcut.trimmed().isEmpty() || shortcut.trimmed() == QLatin1String("none"))
                continue;
            insertKdeShortcut(shortcut, action);
        }
    }
}

namespace {

std::shared_ptr<const DesktopShortcutSet> &desktopCache()
{
    static std::shared_ptr<const DesktopShortcutSet> set;
    return set;
}

} // namespace

std::shared_ptr<const DesktopShortcutSet> TWBDesktopShortcuts()
{
    // The reference lets the assignment below fill the cache itself. It is read and replaced
    // without a lock, so calls to this function and TWBDropDesktopShortcuts must not overlap on
    // different threads.
    std::shared_ptr<const DesktopShortcutSet> &set = desktopCache();
    if (!set)
        set = std::make_shared<const DesktopShortcutSet>(DesktopShortcutSet::read());
    return set;
}

void TWBDropDesktopShortcuts()
{
    // Releases only the cache's share: callers still holding the old set can go on using it, and
    // the next request reads the settings again.
    desktopCache().reset();
}
