#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The tint colour string of the plug-in format: "#" and two lower-case hexadecimal digits
// each for red, green and blue.
std::optional<QString> hexadecimalValue(const QColor &color);
// Never fails: what does not scan reads as black, an overflow as white.
QColor colorFromHexadecimalValue(const QString &string);

// The grey shown when a plug-in has no tint.
extern const QColor kTWBTemplateColor;
