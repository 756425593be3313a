#pragma once

#include <QColor>
#include <QString>

#include <optional>

// A tint with its red, green and blue as the numbers they were given. QColor keeps 16 bits
// a component, which moves 0.5 a hair above half, so that the format's truncation would
// write 128 for it rather than 127.
class TWBTint
{
public:
    TWBTint() = default; // no tint
    TWBTint(double red, double green, double blue)
        : m_red(red), m_green(green), m_blue(blue), m_valid(true)
    {
    }
    // The colour as Qt holds it; an invalid colour gives no tint.
    TWBTint(const QColor &color);

    bool isValid() const { return m_valid; }
    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    QColor toColor() const; // invalid for no tint
    bool operator==(const TWBTint &) const = default;

private:
    double m_red = 0, m_green = 0, m_blue = 0;
    bool m_valid = false;
};

// The tint colour string of the plug-in format: "#" and two lower-case hexadecimal digits
// each for red, green and blue. Absent for no tint.
std::optional<QString> hexadecimalValue(const TWBTint &tint);
// Never fails: what does not scan reads as black, an overflow as white.
QColor colorFromHexadecimalValue(const QString &string);

// The grey shown when a plug-in has no tint.
extern const QColor kTWBTemplateColor;
