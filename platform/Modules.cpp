#include "Modules.h"

#include "FileSystem.h"
#include "Resources.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

#include <memory>

namespace {

QMutex &loadersLock()
{
    static QMutex lock;
    return lock;
}

// The loaders of the modules that loaded, by path; never unloaded, as objects of theirs
// may be held anywhere. The list itself is never destroyed either, so the loaders stay
// reachable to the end and the leak checker does not count them.
QHash<QString, QPluginLoader *> &loaded()
{
    static auto *loaders = new QHash<QString, QPluginLoader *>;
    return *loaders;
}

} // namespace

QString TWBModulesDirectory()
{
    const QString overridden = qEnvironmentVariable("TWB_MODULES_DIR");
    if (!overridden.isEmpty())
        return overridden;
    // Only beside the program: a folder named at build time could be anyone's on the
    // machine the program is installed on, and code is loaded from it.
    return QDir::cleanPath(TWBExecutableDirectory() + QStringLiteral("/../lib/tavi-workbench"));
}

QString TWBModulePath(const QString &name)
{
    return TWBModulesDirectory() + QLatin1Char('/') + name + QStringLiteral(".so");
}

Result<QObject *> TWBLoadModule(const QString &name)
{
    const QString path = TWBModulePath(name);
    const QMutexLocker locker(&loadersLock());
    if (QPluginLoader *loader = loaded().value(path))
        return loader->instance();
    if (!FileSystem::exists(path))
        return FileSystem::failure(
            QStringLiteral("The module \"%1\" is missing: %2 does not exist").arg(name, path));
    auto loader = std::make_unique<QPluginLoader>(path);
    QObject *instance = loader->instance();
    if (!instance) {
        return FileSystem::failure(
            QStringLiteral("The module \"%1\" could not be loaded from %2: %3")
                .arg(name, path, loader->errorString()));
    }
    loaded().insert(path, loader.release());
    return instance;
}

Error TWBModuleMismatch(const QString &name)
{
    return FileSystem::failure(
        QStringLiteral("The module \"%1\" at %2 is not the one this program needs (another "
                       "version of it?)")
            .arg(name, TWBModulePath(name)));
}
