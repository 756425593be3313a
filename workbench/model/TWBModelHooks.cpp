#include "TWBModelHooks.h"

namespace TWBModelHooks {

namespace {

struct Hooks
{
    ValidateShortcuts validateShortcuts;
    DropInstalledPlugInCommands dropInstalledPlugInCommands;
    TextMateReader textMateReader;
};

Hooks &hooks()
{
    static Hooks instance;
    return instance;
}

} // namespace

void setValidateShortcuts(ValidateShortcuts hook)
{
    hooks().validateShortcuts = std::move(hook);
}

void setDropInstalledPlugInCommands(DropInstalledPlugInCommands hook)
{
    hooks().dropInstalledPlugInCommands = std::move(hook);
}

void setTextMateReader(TextMateReader hook)
{
    hooks().textMateReader = std::move(hook);
}

void validateShortcuts(const PlistArrayRef &commands, const QString &documentPath)
{
    if (hooks().validateShortcuts)
        hooks().validateShortcuts(commands, documentPath);
}

void dropInstalledPlugInCommands()
{
    if (hooks().dropInstalledPlugInCommands)
        hooks().dropInstalledPlugInCommands();
}

bool readTextMate(const QString &path, const QString &type, const PlistArrayRef &commands,
                  QString *detail)
{
    if (!hooks().textMateReader) {
        if (detail)
            *detail = QStringLiteral("%1: TextMate import is not available").arg(path);
        return false;
    }
    return hooks().textMateReader(path, type, commands, detail);
}

} // namespace TWBModelHooks
