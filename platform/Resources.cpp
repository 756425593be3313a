#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString TWBExecutableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (early in a tool), ask the kernel.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString TWBResourcesDirectory()
{
    const QString overridden = qEnvironmentVariable("TWB_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return overridden;
    const QString bin = TWBExecutableDirectory();
    // Both the install tree and the build tree put executables in bin/ and resources in
    // share/tavi-workbench beside it; tests run from deeper folders of the build tree.
    for (const QString &relative :
        { QStringLiteral("../share/tavi-workbench"), QStringLiteral("../../share/tavi-workbench"),
            QStringLiteral("../../../share/tavi-workbench") }) {
        const QString candidate = QDir::cleanPath(bin + QLatin1Char('/') + relative);
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
#ifdef TWB_BUILD_SHARE_DIR
    return QStringLiteral(TWB_BUILD_SHARE_DIR);
#else
    return QDir::cleanPath(bin + QStringLiteral("/../share/tavi-workbench"));
#endif
}

QString TWBUserGuideExpectedPath()
{
    return QDir::cleanPath(
        TWBResourcesDirectory() + QStringLiteral("/../doc/tavi-workbench/index.html"));
}

QString TWBUserGuidePath()
{
    const QString path = TWBUserGuideExpectedPath();
    return QFileInfo(path).isFile() ? path : QString();
}

QString TWBResourcePath(const QString &name)
{
    const QString path = TWBResourcesDirectory() + QLatin1Char('/') + name;
    return QFileInfo::exists(path) ? path : QString();
}
