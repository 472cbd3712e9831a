// Number texts in two steps: the magnitude rounded to 18 digits, then cut and laid out.
#include "support/NumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

constexpr int maxDigits = 18;
constexpr int maxDecimals = 18;

// 0.d1d2...dn times 10 to the `exponent`, without trailing zero digits. No digits means zero,
// and zero always has exponent 0 so that it lays out as "0".
struct DecimalDigits {
    std::array<char, maxDigits> digits{};
    int count = 0;
    int exponent = 0;
};

void StripTrailingZeros(DecimalDigits& number) {
    while (number.count > 0 && number.digits[number.count - 1] == '0')
        --number.count;
    if (number.count == 0)
        number.exponent = 0;
}

DecimalDigits RoundToMaxDigits(double magnitude) {
    DecimalDigits number;
    if (magnitude == 0.0)
        return number;

    // to_chars rounds correctly and, unlike printf, never looks at the C locale, which a
    // program around us may have set to one with a decimal comma.
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                       std::chars_format::scientific, maxDigits - 1);
    if (written.ec != std::errc())
        return number;

    // The text is "d.ddddddddddddddddde-XX" or "...e+XX".
    number.digits[0] = text[0];
    std::copy_n(text.data() + 2, maxDigits - 1, number.digits.begin() + 1);
    const char* exponentText = text.data() + 1 + maxDigits + 1;
    if (*exponentText == '+')
        ++exponentText;
    int scientificExponent = 0;
    std::from_chars(exponentText, written.ptr, scientificExponent);
    number.exponent = scientificExponent + 1;
    number.count = maxDigits;
    StripTrailingZeros(number);
    return number;
}

// Keeps at most `keep` leading digits; a first dropped digit of 5 or more rounds up. The digits
// were already rounded to 18, so a double below a half by less than that rounds up here.
void KeepDigits(DecimalDigits& number, int keep) {
    if (keep >= number.count)
        return;
    if (keep < 0) {
        number.count = 0;
        number.exponent = 0;
        return;
    }
    const bool roundUp = number.digits[keep] >= '5';
    number.count = keep;
    if (roundUp) {
        int last = keep - 1;
        while (last >= 0 && number.digits[last] == '9')
            --last;
        if (last < 0) {
            number.digits[0] = '1';
            number.count = 1;
            ++number.exponent;
        } else {
            ++number.digits[last];
            number.count = last + 1;
        }
    }
    StripTrailingZeros(number);
}

void AppendExponentForm(QString& text, const DecimalDigits& number, const QString& separator) {
    text += QLatin1Char(number.digits[0]);
    if (number.count > 1) {
        text += separator;
        text += QLatin1String(number.digits.data() + 1, number.count - 1);
    }
    text += QLatin1Char('E');
    text += QString::number(number.exponent - 1);
}

// At least one integer digit, and at least `minDecimals` decimals filled up with zeros.
void AppendPositional(QString& text, const DecimalDigits& number, int minDecimals,
                      const QString& separator) {
    if (number.exponent <= 0) {
        text += QLatin1Char('0');
    } else {
        const int integerDigits = std::min(number.count, number.exponent);
        text += QLatin1String(number.digits.data(), integerDigits);
        text += QString(number.exponent - integerDigits, QLatin1Char('0'));
    }

    const int leadingZeros = std::max(0, -number.exponent);
    const int firstFractionDigit = std::max(0, number.exponent);
    const int fractionDigits = std::max(0, number.count - firstFractionDigit);
    const int decimals = leadingZeros + fractionDigits;
    if (std::max(decimals, minDecimals) == 0)
        return;
    text += separator;
    text += QString(leadingZeros, QLatin1Char('0'));
    text += QLatin1String(number.digits.data() + firstFractionDigit, fractionDigits);
    if (minDecimals > decimals)
        text += QString(minDecimals - decimals, QLatin1Char('0'));
}

std::optional<QString> storedSeparator;

} // namespace

QString FormatGeneral(double value, int digits, const QString& decimalSeparator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    digits = std::clamp(digits, 1, maxDigits);
    DecimalDigits number = RoundToMaxDigits(std::fabs(value));
    KeepDigits(number, digits);
    if (number.count == 0)
        return QStringLiteral("0");

    QString text;
    text.reserve(32);
    if (value < 0)
        text += QLatin1Char('-');
    // 0.1 times 10 to the -3 is 0.0001, the smallest magnitude written positionally.
    if (number.exponent > digits || number.exponent < -3)
        AppendExponentForm(text, number, decimalSeparator);
    else
        AppendPositional(text, number, 0, decimalSeparator);
    return text;
}

QString FormatFixed(double value, int digits, int decimals, const QString& decimalSeparator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    digits = std::clamp(digits, 1, maxDigits);
    decimals = std::clamp(decimals, 0, maxDecimals);
    DecimalDigits number = RoundToMaxDigits(std::fabs(value));
    KeepDigits(number, std::min(digits, number.exponent + decimals));

    QString text;
    text.reserve(32);
    if (value < 0 && number.count > 0)
        text += QLatin1Char('-');
    if (number.exponent > digits)
        AppendExponentForm(text, number, decimalSeparator);
    else
        AppendPositional(text, number, decimals, decimalSeparator);
    return text;
}

QString FormatGeneral(double value, int digits) {
    return FormatGeneral(value, digits, CurrentDecimalSeparator());
}

QString FormatFixed(double value, int digits, int decimals) {
    return FormatFixed(value, digits, decimals, CurrentDecimalSeparator());
}

QString CurrentDecimalSeparator() {
    if (!storedSeparator)
        RefreshDecimalSeparator();
    return *storedSeparator;
}

void RefreshDecimalSeparator() {
    storedSeparator = QLocale::system().decimalPoint();
}
