#include "TWBError.h"

#include "LocalizedStrings.h"

Error TWBError(const QString &message)
{
    return Error(TWBErrorDomain, 1,
        TWBLocalizedString(QStringLiteral("The operation couldn’t be completed.")), message);
}
