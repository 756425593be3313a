#include "TextMateBundle.h"

#include "Plist.h"
#include "TaviScriptPlugInKeys.h"
#include "TextMateCommand.h"
#include "TextMateKeys.h"
#include "VelmoCore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// The commands of a bundle by uuid, in the order of their file names so that a bundle
// without a main menu always imports in the same order.
struct CommandIndex
{
    QStringList uuids;
    QHash<QString, PlistDictionaryRef> commands;
};

CommandIndex readCommandIndex(const QString &bundlePath)
{
    CommandIndex index;
    const QDir folder(bundlePath + QLatin1Char('/') + TWBTextMateCommandsFolder);
    // Files only: a pipe or device named like a command must not be opened.
    const QFileInfoList entries
        = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString extension = entry.suffix();
        if (extension.compare(u"tmCommand", Qt::CaseInsensitive) != 0
            && extension.compare(u"plist", Qt::CaseInsensitive) != 0)
            continue;
        const PlistDictionaryRef command = Plist::readDictionaryFile(entry.filePath());
        if (!command)
            continue;
        const PlistValue uuid = command->value(TaviScriptPlugInKeyUUID);
        if (!uuid.isString() || uuid.toString().isEmpty())
            continue;
        if (!index.commands.contains(uuid.toString()))
            index.uuids.append(uuid.toString());
        index.commands.insert(uuid.toString(), command);
    }
    return index;
}

PlistDictionaryRef readInformation(const QString &bundlePath)
{
    for (const QString &name : { TWBTextMateInfoFile, QStringLiteral("Info.plist") }) {
        const QFileInfo file(bundlePath + QLatin1Char('/') + name);
        if (file.isFile())
            return Plist::readDictionaryFile(file.filePath());
    }
    return {};
}

// The bundle's support folder, or empty. A "Support" that is a link counts only when it
// leads to a folder inside the bundle: copying it must not pull in files from elsewhere.
QString supportFolderOf(const QString &bundlePath)
{
    const QFileInfo support(bundlePath + QLatin1Char('/') + TWBTextMateSupportFolder);
    if (!support.isDir())
        return {};
    if (!support.isSymLink())
        return support.filePath();
    const QString target = support.canonicalFilePath();
    const QString bundle = QFileInfo(bundlePath).canonicalFilePath();
    if (target.isEmpty() || bundle.isEmpty() || !target.startsWith(bundle + QLatin1Char('/')))
        return {};
    return target;
}

// What a read will convert, in menu order.
struct MenuPlan
{
    struct Item
    {
        bool isSubmenu = false;
        PlistValue name;
        QList<PlistDictionaryRef> commands;
    };
    QList<Item> items;
    int commandCount = 0;
};

QStringList uuidList(const PlistValue &items)
{
    QStringList uuids;
    if (const PlistArrayRef array = items.toArray()) {
        for (const PlistValue &item : *array) {
            if (item.isString())
                uuids.append(item.toString());
        }
    }
    return uuids;
}

MenuPlan planBundle(const QString &bundlePath)
{
    const CommandIndex index = readCommandIndex(bundlePath);
    MenuPlan plan;
    const PlistDictionaryRef information = readInformation(bundlePath);
    const PlistDictionaryRef mainMenu
        = information ? information->value(TWBTextMateKeyMainMenu).toDictionary() : nullptr;
    const PlistValue topItems = mainMenu ? mainMenu->value(TWBTextMateKeyItems) : PlistValue();

    if (!topItems.isArray()) {
        for (const QString &uuid : index.uuids)
            plan.items.append({ false, {}, { index.commands.value(uuid) } });
        plan.commandCount = int(index.uuids.size());
        return plan;
    }

    const PlistDictionaryRef submenus = mainMenu->value(TWBTextMateKeySubmenus).toDictionary();
    for (const QString &uuid : uuidList(topItems)) {
        if (submenus && submenus->contains(uuid)) {
            // Only commands go into a submenu: a submenu listed inside one is skipped,
            // as are separators and commands the bundle does not have.
            const PlistDictionaryRef description = submenus->value(uuid).toDictionary();
            MenuPlan::Item submenu { true, {}, {} };
            if (description) {
                submenu.name = description->value(TWBTextMateKeyName);
                for (const QString &child : uuidList(description->value(TWBTextMateKeyItems))) {
                    if (index.commands.contains(child))
                        submenu.commands.append(index.commands.value(child));
                }
            }
            plan.commandCount += int(submenu.commands.size());
            plan.items.append(submenu);
        } else if (index.commands.contains(uuid)) {
            plan.items.append({ false, {}, { index.commands.value(uuid) } });
            ++plan.commandCount;
        }
    }
    return plan;
}

} // namespace

bool TWBReadTextMateBundle(const QString &bundlePath, const PlistArrayRef &commands,
    QString *reason, const TWBTextMateProgress &progress, const QString &commandsFolder)
{
    if (!QFileInfo(bundlePath).isDir()) {
        setReason(reason, QStringLiteral("%1: not a folder").arg(bundlePath));
        return false;
    }
    const MenuPlan plan = planBundle(bundlePath);
    const QString support = supportFolderOf(bundlePath);

    int tried = 0;
    int converted = 0;
    QString firstFailure;
    auto convert = [&](const PlistDictionaryRef &command, const PlistArrayRef &siblings) {
        QString failure;
        // A command that does not convert is left out; a command listed twice fails the
        // second time because its folder is there already, so it appears once.
        if (addTMCommand(command, support, siblings, &failure, commandsFolder))
            ++converted;
        else if (firstFailure.isEmpty())
            firstFailure = failure;
        if (progress)
            progress(++tried, plan.commandCount);
    };

    for (const MenuPlan::Item &item : plan.items) {
        if (!item.isSubmenu) {
            convert(item.commands.first(), commands);
            continue;
        }
        const PlistArrayRef children = PlistArray::create();
        for (const PlistDictionaryRef &command : item.commands)
            convert(command, children);
        if (children->isEmpty())
            continue;
        const PlistDictionaryRef submenu = PlistDictionary::create();
        if (item.name.isString())
            submenu->set(TaviScriptPlugInKeyName, item.name);
        submenu->set(TaviScriptPlugInKeyChildren, children);
        commands->append(submenu);
    }

    if (converted > 0)
        return true;
    if (plan.commandCount == 0)
        setReason(reason, QStringLiteral("%1: the bundle has no commands").arg(bundlePath));
    else
        setReason(reason,
            QStringLiteral("%1: no command could be imported (%2)").arg(bundlePath, firstFailure));
    return false;
}

bool TWBReadTextMateCommand(const QString &path, const PlistArrayRef &commands, QString *reason,
    const QString &commandsFolder)
{
    // Not a pipe or device: reading one could wait for ever.
    if (!QFileInfo(path).isFile()) {
        setReason(reason, QStringLiteral("%1: not a file").arg(path));
        return false;
    }
    QString readError;
    PlistDictionaryRef command = Plist::readDictionaryFile(path, &readError);
    if (!command) {
        setReason(reason, readError);
        return false;
    }
    if (!command->contains(TaviScriptPlugInKeyUUID)) {
        // The folder needs a name; a file read alone has nothing to clash with.
        command = command->shallowCopy();
        command->set(TaviScriptPlugInKeyUUID, VLUUID::UUID().stringValue());
    }
    QString failure;
    if (addTMCommand(command, QString(), commands, &failure, commandsFolder))
        return true;
    setReason(reason, QStringLiteral("%1: %2").arg(path, failure));
    return false;
}

std::optional<TWBTextMateBundleInformation> TWBReadTextMateBundleInformation(
    const QString &bundlePath)
{
    if (!QFileInfo(bundlePath).isDir())
        return std::nullopt;
    const PlistDictionaryRef information = readInformation(bundlePath);
    if (!information)
        return std::nullopt;
    return TWBTextMateBundleInformation { information->string(TWBTextMateKeyName),
        information->string(TWBTextMateKeyContactName),
        information->string(TWBTextMateKeyDescription) };
}
