#pragma once

#include <QByteArray>
#include <QString>

// What each fuzz target does with one input. The libFuzzer entry points call these, and
// the reliability tests replay the inputs that once crashed through the very same code.
namespace FuzzTargets {

// Prepares `scratch` (an existing, private folder) for the bundle and command targets:
// a bundle skeleton whose Info.plist each input replaces. Call once per process.
bool setUp(const QString &scratch);

// The property-list reader over the bytes, and a write of what it read.
void plistReader(const QByteArray &data);
// The plug-in document's read entry over a bundle whose Info.plist is the bytes, then the
// bundle validator over the same bundle.
void bundleReader(const QByteArray &data);
// The TextMate import of a single command file holding the bytes.
void textMateCommand(const QByteArray &data);

} // namespace FuzzTargets
