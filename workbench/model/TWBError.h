#pragma once

#include "Error.h"

#include <QString>

inline const QString TWBErrorDomain = QStringLiteral("TWBErrorDomain");

// The one maker of the workbench's errors: domain "TWBErrorDomain", code 1 unless a
// finer one is given, the message carried as the recovery suggestion, which alerts show as
// their informative text.
Error TWBError(const QString &message, int code = 1);
