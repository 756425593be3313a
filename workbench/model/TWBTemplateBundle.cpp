#include "TWBTemplateBundle.h"

#include "Resources.h"

namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

} // namespace

QString TaviScriptPlugInBaseBundle()
{
    if (!overridePath().isEmpty())
        return overridePath();
    // A missing template is not remembered: it may be built after the first attempt.
    static QString located;
    if (located.isEmpty())
        located = TWBResourcePath(TWBTemplateBundleResourceName);
    return located;
}

void TWBSetTemplateBundlePath(const QString &path)
{
    overridePath() = path;
}
