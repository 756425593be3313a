/*
 * Pairs a fixed localized description with the caller's message, which passes through unchanged.
 */
#include "TWBError.h"

#include "LocalizedStrings.h"

Error TWBError(const QString &message, int code)
{
    return Error(TWBErrorDomain, code,
        TWBLocalizedString(QStringLiteral("The operation couldn’t be completed.")), message);
}
