/*
 * Copies each libFuzzer input into a QByteArray and hands it to the TextMate import target.
 */
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzTargets::textMateCommand(input);
    return 0;
}
