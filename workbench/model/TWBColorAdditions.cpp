/*
 * Converts tints between stored doubles, QColor and the "#rrggbb" string of the plug-in format.
 * Writing goes through TWBTint, whose validity flag makes no tint give no string; reading scans
 * the text digit by digit into a QColor. A byte n survives the round trip, since n/255 times a
 * factor just under 256 is at least n and below n + 1.
 */
#include "TWBColorAdditions.h"

#include "VelmoCore.h"

#include <algorithm>
#include <cstdint>

const QColor kTWBTemplateColor = vl_calibratedRGBColorWithValues(0.387, 0.387, 0.387, 1.0);

TWBTint::TWBTint(const QColor &color)
{
    if (!color.isValid())
        return;
    const QColor rgb = color.toRgb();
    // As the 16-bit components stand: a colour read from a tint string (n/255) is exact.
    const auto component = [](int value16) { return value16 / 65535.0; };
    const QRgba64 c = rgb.rgba64();
    m_red = component(c.red());
    m_green = component(c.green());
    m_blue = component(c.blue());
    m_valid = true;
}

QColor TWBTint::toColor() const
{
    return m_valid ? QColor::fromRgbF(float(m_red), float(m_green), float(m_blue)) : QColor();
}

std::optional<QString> hexadecimalValue(const TWBTint &tint)
{
    if (!tint.isValid())
        return std::nullopt;
    // Every 1/256 of the range onto one value, and 1.0 onto 255.
    auto component = [](double value) {
        // 0.5 gives 127.99999, cut to 127 and written "7f"; 1.0 gives 255 and "ff". The clamp
        // keeps out-of-range input within two digits.
        return QStringLiteral("%1").arg(
            int32_t(std::clamp(value, 0.0, 1.0) * 255.99998474121094), 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#%1%2%3").arg(
        component(tint.red()), component(tint.green()), component(tint.blue()));
}

QColor colorFromHexadecimalValue(const QString &input)
{
    QStringView rest(input);
    if (rest.startsWith(QLatin1Char('#')))
        rest = rest.mid(1);
    qsizetype i = 0;
    while (i < rest.size() && rest.at(i).isSpace())
        ++i;
    if (i + 1 < rest.size() && rest.at(i) == QLatin1Char('0')
        && (rest.at(i + 1) == QLatin1Char('x') || rest.at(i + 1) == QLatin1Char('X')))
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < rest.size(); ++i) {
        const int digit = QChar(rest.at(i)).isDigit() && rest.at(i).unicode() < 128
            ? rest.at(i).unicode() - '0'
            : (rest.at(i).toLower() >= QLatin1Char('a') && rest.at(i).toLower() <= QLatin1Char('f'))
            ? rest.at(i).toLower().unicode() - 'a' + 10
            : -1;
        // The first character that is no hex digit ends the scan and what was read counts: "12zz"
        // is 0x12, a blue of 18.
        if (digit < 0)
            break;
        value = value * 16 + uint64_t(digit);
        if (value > 0xFFFFFFFFull)
            overflow = true;
        // Clamping at each digit keeps the next multiplication within 64 bits for a string of any
        // length, and the low 24 bits stay all ones.
        if (overflow)
            value = 0xFFFFFFFFull;
    }
    const auto v = uint32_t(value);
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
        float((v & 0xFF) / 255.0), 1.0f);
}
