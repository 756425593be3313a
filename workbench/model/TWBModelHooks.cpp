/*
 * Keeps one process-wide reader and forwards reads to it, or refuses them while it is empty.
 */
#include "TWBModelHooks.h"

namespace TWBModelHooks {

namespace {

TextMateReader &textMateReader()
{
    // Built at first use, so setting the hook does not depend on static initialization order.
    static TextMateReader reader;
    return reader;
}

} // namespace

void setTextMateReader(TextMateReader hook)
{
    textMateReader() = std::move(hook);
}

bool readTextMate(
    const QString &path, const QString &type, const PlistArrayRef &commands, QString *detail)
{
    if (!textMateReader()) {
        if (detail)
            *detail = QStringLiteral("%1: TextMate import is not available").arg(path);
        return false;
    }
    return textMateReader()(path, type, commands, detail);
}

} // namespace TWBModelHooks
