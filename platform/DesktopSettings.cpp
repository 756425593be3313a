#include "DesktopSettings.h"

#include "DesktopModule.h"
#include "Modules.h"

#include <atomic>

namespace {

// The desktop module, or null when it cannot be had: then the desktop's settings read as
// none, and why is logged once.
const TWBDesktop *desktop()
{
    const Result<TWBDesktop *> module = TWBModuleInterface<TWBDesktop>(TWBDesktopModule);
    if (module)
        return *module;
    static std::atomic<bool> told = false;
    if (!told.exchange(true)) {
        qWarning("%s; the desktop's own shortcuts are not checked",
            qPrintable(module.error().localizedDescription()));
    }
    return nullptr;
}

} // namespace

namespace DesktopSettings {

QList<StringsKey> stringKeys(const QString &schemaId)
{
    const TWBDesktop *module = desktop();
    return module ? module->stringKeys(schemaId) : QList<StringsKey>();
}

QString keySummary(const QString &schemaId, const QString &key)
{
    const TWBDesktop *module = desktop();
    return module ? module->keySummary(schemaId, key) : QString();
}

} // namespace DesktopSettings
