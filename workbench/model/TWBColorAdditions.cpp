#include "TWBColorAdditions.h"

#include "VelmoCore.h"

#include <cstdint>

const QColor kTWBTemplateColor = vl_calibratedRGBColorWithValues(0.387, 0.387, 0.387, 1.0);

std::optional<QString> hexadecimalValue(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    // Qt keeps components as 16-bit integers; the double form is the nearest we have.
    auto component = [](float value) {
        return QStringLiteral("%1").arg(
            int32_t(double(value) * 255.99998474121094), 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#%1%2%3").arg(
        component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF()));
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
        if (digit < 0)
            break;
        value = value * 16 + uint64_t(digit);
        if (value > 0xFFFFFFFFull)
            overflow = true;
        if (overflow)
            value = 0xFFFFFFFFull;
    }
    const auto v = uint32_t(value);
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
        float((v & 0xFF) / 255.0), 1.0f);
}
