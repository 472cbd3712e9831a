// The panel's two number formats (general and fixed) and the user's decimal separator.
#pragma once

#include <QString>

// Rounded to `digits` significant digits (1 to 18; values outside are clamped), written
// positionally without trailing zeros while the integer part has at most `digits` digits and
// the rounded magnitude is at least 0.0001, otherwise as "1.235E4". Zero of either sign is "0";
// infinities and not-a-number are "INF", "-INF" and "NAN".
QString FormatGeneral(double value, int digits, const QString& decimalSeparator);

// Rounded to at most `digits` significant digits (1 to 18) and at most `decimals` decimals
// (0 to 18; values outside are clamped), then written with exactly `decimals` decimals: 1.23456
// gives "1.235" with 4 and 3. A "-" only when the rounded value is not zero. When the rounded
// integer part outgrows `digits`, the same digits go into exponent form: 9999.7 gives "1E4".
QString FormatFixed(double value, int digits, int decimals, const QString& decimalSeparator);

// The same, with the current separator.
QString FormatGeneral(double value, int digits);
QString FormatFixed(double value, int digits, int decimals);

// The decimal separator of the user's regional settings, read on first use.
QString CurrentDecimalSeparator();

// Reads the separator again; the window calls this when the regional settings change.
void RefreshDecimalSeparator();
