// The general and fixed number formats: worked examples, rounding edges, and a reference check.
#include "support/NumberFormat.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Qt reads the system locale once per process, so the German one must be in place before
// anything asks for it; the formats under test never read it themselves.
const bool germanSystemLocale = [] {
    // Runs while the program's globals are initialised, before main. The last argument replaces an
    // LC_ALL that is already set.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    return true;
}();

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Turns the one expected text of a row into its comma form; texts without a point, such as 1E15 or
// INF, pass unchanged.
std::string WithComma(std::string text) {
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

struct GeneralCase {
    const char* name;
    double value;
    // Significant digits, counted from the first one that is not zero: 0.000123456 with 4 gives
    // 0.0001235.
    int digits;
    const char* expected; // written with "."
};

class FormatGeneralTest : public testing::TestWithParam<GeneralCase> {};

TEST_P(FormatGeneralTest, WritesExpectedTextWithEitherSeparator) {
    const GeneralCase& row = GetParam();
    EXPECT_EQ(FormatGeneral(row.value, row.digits, ".").toStdString(), row.expected);
    EXPECT_EQ(FormatGeneral(row.value, row.digits, ",").toStdString(), WithComma(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatGeneralTest,
    testing::Values(
        // Slider labels, 15 digits.
        GeneralCase{"SliderHalfway", 25 / 10.0, 15, "2.5"},
        GeneralCase{"SliderFarLeft", -100 / 10.0, 15, "-10"},
        GeneralCase{"SliderZero", 0 / 10.0, 15, "0"},
        GeneralCase{"SliderThreeTenths", 3 / 10.0, 15, "0.3"},
        GeneralCase{"NegativeZero", -0.0, 15, "0"},
        GeneralCase{"OneThird", 1 / 3.0, 15, "0.333333333333333"},
        GeneralCase{"TwoThirdsRoundsUp", 2 / 3.0, 15, "0.666666666666667"},
        GeneralCase{"FifteenIntegerDigits", 123456789012345.6, 15, "123456789012346"},
        GeneralCase{"CarryToSixteenDigits", 999999999999999.9, 15, "1E15"},
        GeneralCase{"DoubleMax", DBL_MAX, 15, "1.79769313486232E308"},
        GeneralCase{"Huge", 1e308, 15, "1E308"},
        GeneralCase{"SmallestNormal", DBL_MIN, 15, "2.2250738585072E-308"},
        GeneralCase{"SmallestDenormal", std::numeric_limits<double>::denorm_min(), 15,
                    "4.94065645841247E-324"},
        GeneralCase{"EighteenDigitTieGoesToEvenDown", 1 + std::ldexp(1.0, -18), 18,
                    "1.00000381469726562"},
        GeneralCase{"EighteenDigitTieGoesToEvenUp", 1 + 3 * std::ldexp(1.0, -18), 18,
                    "1.00001144409179688"},
        // Status bar, 4 digits.
        GeneralCase{"SupplyExactlyFive", 5.0, 4, "5"},
        GeneralCase{"SupplyRounded", 4.9876, 4, "4.988"},
        GeneralCase{"NegativeRounded", -4.9876, 4, "-4.988"},
        GeneralCase{"JustBelowHalfStaysDown", 4.98749, 4, "4.987"},
        GeneralCase{"ExactHalfRoundsUp", 1234.5, 4, "1235"},
        GeneralCase{"FourIntegerDigits", 9999.4, 4, "9999"},
        GeneralCase{"CarryToFiveDigits", 9999.5, 4, "1E4"},
        GeneralCase{"CarryKeepsPlain", 9.9996, 4, "10"},
        GeneralCase{"CarryToHundred", 99.996, 4, "100"},
        GeneralCase{"CarryInFraction", 0.099996, 4, "0.1"},
        GeneralCase{"PositiveExponent", 1.235e4, 4, "1.235E4"},
        GeneralCase{"PositiveExponentRounded", 12345.6, 4, "1.235E4"},
        GeneralCase{"NegativeExponent", 9.999e-5, 4, "9.999E-5"},
        GeneralCase{"NegativeValueNegativeExponent", -0.00001234, 4, "-1.234E-5"},
        GeneralCase{"ThresholdExactly", 0.0001, 4, "0.0001"},
        GeneralCase{"JustAboveThreshold", 0.000123456, 4, "0.0001235"},
        GeneralCase{"RoundedUpToThreshold", 0.00009999, 3, "0.0001"},
        GeneralCase{"JustBelowThreshold", 0.0000999, 15, "9.99E-5"},
        GeneralCase{"SingleDigitExponent", 1e-5, 15, "1E-5"},
        GeneralCase{"TinyFraction", 1.5e-10, 15, "1.5E-10"},
        GeneralCase{"Infinity", inf, 15, "INF"}, GeneralCase{"NegativeInfinity", -inf, 4, "-INF"},
        GeneralCase{"NotANumber", notANumber, 15, "NAN"},
        GeneralCase{"NegativeNotANumber", -notANumber, 4, "NAN"}),
    RowName());

struct FixedCase {
    const char* name;
    double value;
    // Limits the significant digits even where more decimals are shown: 10.1234 with 4 digits is
    // rounded to 10.12 and then filled up to 10.120.
    int digits;
    int decimals;
    const char* expected; // written with "."
};

class FormatFixedTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedTest, WritesExpectedTextWithEitherSeparator) {
    const FixedCase& row = GetParam();
    EXPECT_EQ(FormatFixed(row.value, row.digits, row.decimals, ".").toStdString(), row.expected);
    EXPECT_EQ(FormatFixed(row.value, row.digits, row.decimals, ",").toStdString(),
              WithComma(row.expected));
}

// Rounding happens at the coarser of two places, the last that the digits allow and the last that
// the decimals show. 1234.56 with 4 digits and 3 decimals rounds at the units and gives 1235.000;
// 0.012345 rounds at the thousandths and gives 0.012. A negative value that rounds to zero loses
// its minus sign. If the rounded value has more integer digits than allowed, the exponent form
// takes over: 9999.7 gives 1E4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    testing::Values(
        // Input readings: 4 digits, 3 decimals.
        FixedCase{"Reading", 1.23456, 4, 3, "1.235"},
        FixedCase{"NegativeReading", -9.87654, 4, 3, "-9.877"},
        FixedCase{"TwoIntegerDigitsLoseADecimal", 10.1234, 4, 3, "10.120"},
        FixedCase{"NegativeRoundsToZero", -0.0004, 4, 3, "0.000"},
        FixedCase{"Zero", 0.0, 4, 3, "0.000"}, FixedCase{"NegativeZero", -0.0, 4, 3, "0.000"},
        FixedCase{"Quarter", 0.25, 4, 3, "0.250"},
        FixedCase{"NegativeQuarter", -0.25, 4, 3, "-0.250"},
        FixedCase{"BeyondFullScale", 12.0, 4, 3, "12.000"},
        FixedCase{"ThreeIntegerDigits", 100.0, 4, 3, "100.000"},
        FixedCase{"FourIntegerDigits", 1234.56, 4, 3, "1235.000"},
        FixedCase{"FourDigitsDropTheFraction", 1000.4, 4, 3, "1000.000"},
        FixedCase{"BelowHalfWithinEighteenDigitsRoundsUp", 0.2495, 4, 3, "0.250"},
        FixedCase{"BelowHalfBeyondEighteenDigitsStaysDown", 9.9995, 4, 3, "9.999"},
        FixedCase{"AlsoBelowHalfStaysDown", 1.2345, 4, 3, "1.234"},
        FixedCase{"ExactHalfRoundsUp", 1.0625, 4, 3, "1.063"},
        FixedCase{"OneUlpBelowExactHalfStaysDown", std::nextafter(1.0625, 0.0), 4, 3, "1.062"},
        FixedCase{"CarryToTwoIntegerDigits", 9.99951, 4, 3, "10.000"},
        FixedCase{"CarryToThreeIntegerDigits", 99.9996, 4, 3, "100.000"},
        FixedCase{"CarryToFiveIntegerDigits", 9999.7, 4, 3, "1E4"},
        FixedCase{"FiveIntegerDigits", 10000.0, 4, 3, "1E4"},
        FixedCase{"ExponentFormRounded", 12345.6, 4, 3, "1.235E4"},
        FixedCase{"NegativeExponentForm", -12345.6, 4, 3, "-1.235E4"},
        FixedCase{"DoubleMax", DBL_MAX, 4, 3, "1.798E308"},
        FixedCase{"HalfOfLastDecimalRoundsUp", 0.0005, 4, 3, "0.001"},
        FixedCase{"NegativeHalfOfLastDecimal", -0.0005, 4, 3, "-0.001"},
        FixedCase{"FirstDigitDroppedRoundsUp", 0.0006, 4, 3, "0.001"},
        FixedCase{"JustBelowHalfOfLastDecimal", 0.00049999, 4, 3, "0.000"},
        FixedCase{"DecimalsLimitDigits", 0.012345, 4, 3, "0.012"},
        FixedCase{"SmallestDenormal", std::numeric_limits<double>::denorm_min(), 4, 3, "0.000"},
        // Other digit and decimal counts.
        FixedCase{"NoDecimalsRoundsHalfUp", 1.5, 4, 0, "2"},
        FixedCase{"NoDecimalsBelowHalf", 0.4, 4, 0, "0"},
        FixedCase{"NoDecimalsNegativeToZero", -0.4, 4, 0, "0"},
        FixedCase{"NoDecimalsNegative", -0.6, 4, 0, "-1"},
        FixedCase{"TwoDecimals", 123.456, 15, 2, "123.46"},
        FixedCase{"TwoDecimalsBelowHalf", 123.455, 15, 2, "123.45"},
        FixedCase{"SixteenIntegerDigits", 1e15, 15, 2, "1E15"},
        FixedCase{"EighteenZeroDecimals", 1e-300, 15, 18, "0.000000000000000000"},
        FixedCase{"EighteenDecimalsRoundUp", 0.5e-18, 15, 18, "0.000000000000000001"},
        FixedCase{"EighteenDigitTieGoesToEvenDown", 1 + std::ldexp(1.0, -18), 18, 17,
                  "1.00000381469726562"},
        FixedCase{"Infinity", inf, 4, 3, "INF"}, FixedCase{"NegativeInfinity", -inf, 4, 3, "-INF"},
        FixedCase{"NotANumber", notANumber, 4, 3, "NAN"}),
    RowName());

TEST(FormatGeneral, WritesEverySliderPosition) {
    for (int position = -100; position <= 100; ++position) {
        // The expected text is built from whole numbers, so no floating-point rounding enters it.
        // The sign is written separately because -5 / 10 is 0 and would lose it: position -5 gives
        // "-0,5".
        const int tenths = std::abs(position);
        std::string expected = position < 0 ? "-" : "";
        expected += std::to_string(tenths / 10);
        if (tenths % 10 != 0)
            expected += "," + std::to_string(tenths % 10);
        EXPECT_EQ(FormatGeneral(position / 10.0, 15, ",").toStdString(), expected)
            << "position " << position;
    }
}

TEST(FormatGeneral, SeparatorMayBeLongerThanOneCharacter) {
    const QString separator = QString::fromUtf8("٫"); // Arabic decimal separator, U+066B
    EXPECT_EQ(FormatGeneral(-2.5, 15, separator).toStdString(), "-2٫5");
    EXPECT_EQ(FormatGeneral(1.235e4, 4, separator).toStdString(), "1٫235E4");
    // The Arabic separator is two bytes in UTF-8 but a single QChar; this one is five characters
    // long in either.
    EXPECT_EQ(FormatFixed(0.25, 4, 3, " dec ").toStdString(), "0 dec 250");
}

TEST(NumberFormat, ClampsCountsToTheirRange) {
    // Digit counts below 1 act as 1, and 2.5 rounded half up to one digit is 3.
    EXPECT_EQ(FormatGeneral(2.5, 0, ".").toStdString(), "3");
    EXPECT_EQ(FormatGeneral(2.5, -7, ".").toStdString(), "3");
    // 40 acts as 18, which reaches past what a double can hold of a third: the last two digits are
    // 15 and not 33.
    EXPECT_EQ(FormatGeneral(1 / 3.0, 40, ".").toStdString(), "0.333333333333333315");
    // One digit rounds 2.5 at the units, and the three decimals are then filled with zeros.
    EXPECT_EQ(FormatFixed(2.5, 0, 3, ".").toStdString(), "3.000");
    EXPECT_EQ(FormatFixed(2.5, 4, -1, ".").toStdString(), "3");
    EXPECT_EQ(FormatFixed(1 / 3.0, 40, 40, ".").toStdString(), "0.333333333333333315");
}

TEST(NumberFormat, ShortFormsUseTheSystemSeparator) {
    ASSERT_TRUE(germanSystemLocale);
    EXPECT_EQ(CurrentDecimalSeparator().toStdString(), ",");
    EXPECT_EQ(FormatGeneral(4.9876, 4).toStdString(), "4,988");
    EXPECT_EQ(FormatFixed(-9.87654, 4, 3).toStdString(), "-9,877");
    // The locale has not changed, so reading it again must give the comma once more.
    RefreshDecimalSeparator();
    EXPECT_EQ(CurrentDecimalSeparator().toStdString(), ",");
    EXPECT_EQ(FormatGeneral(2.5, 15).toStdString(), "2,5");
}

// --- An independent reference: exact digits from printf, rounding by decimal place. ---

void AddOne(std::string& number) {
    // Carries from the last digit to the first: 1299 becomes 1300. The loop only runs out when all
    // digits were 9, and the text then grows by one, 999 becoming 1000. Callers that need a fixed
    // length have to deal with that.
    for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    number.insert(number.begin(), '1');
}

std::string StripLeadingZeros(const std::string& number) {
    // One digit always remains: "0012" gives "12" and "000" gives "0".
    const auto first = number.find_first_not_of('0');
    return first == std::string::npos ? "0" : number.substr(first);
}

std::string StripTrailingZeros(const std::string& number) {
    // This changes the value of a plain integer, 1200 becoming 12, so it fits only where the
    // position of the first digit is kept separately, as in ExponentForm().
    const auto last = number.find_last_not_of('0');
    return last == std::string::npos ? "0" : number.substr(0, last + 1);
}

// A finite, non-zero magnitude as the integer `digits` times 10 to the `scale`.
class ReferenceNumber {
public:
    // Rounding takes two steps, to 18 digits here and at a decimal place in RoundedAt(). The first
    // step can lift a value onto a half: 0.2495 is stored about 4e-19 too low, its 18 digits read
    // 249500000000000000, and rounding to three decimals then gives 0.250.
    explicit ReferenceNumber(double magnitude) {
        // glibc's printf writes a double's exact expansion when given enough digits; a double has
        // at most 767 significant ones.
        std::vector<char> text(1000);
        // One digit, the point, 780 decimals and the exponent fit well into the 1000 characters.
        std::snprintf(text.data(), text.size(), "%.780e", magnitude);
        const std::string exact(text.data());
        const auto e = exact.find('e');
        // Leaves out the decimal point at index 1; the e - 2 characters after it are the decimals.
        const std::string allDigits = exact.substr(0, 1) + exact.substr(2, e - 2);
        const int scientificExponent = std::stoi(exact.substr(e + 1));

        // To nearest at 18 digits; an exact tie goes to the even neighbour.
        digits = allDigits.substr(0, 18);
        const std::string rest = allDigits.substr(18);
        const bool restIsHalf =
            rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
        // As text, "5" followed by anything sorts after "5", so an exact half would pass this
        // comparison too and has to be taken out.
        const bool restAboveHalf = rest > "5" && !restIsHalf;
        if (restAboveHalf || (restIsHalf && (digits.back() - '0') % 2 == 1))
            AddOne(digits);
        // The last of 18 digits stands 17 places below the first: 2.5 becomes 250000000000000000
        // with scale -17.
        scale = scientificExponent - 17;
        // Eighteen nines have carried into a 1 and eighteen zeros. Dropping one zero and raising
        // the scale keeps both the value and the length of 18.
        if (digits.size() == 19) {
            digits.pop_back();
            ++scale;
        }
    }

    // The power of ten of the first digit: 1235 with scale -2, which is 12.35, gives 1.
    int LeadingPlace() const { return scale + static_cast<int>(digits.size()) - 1; }

    // Rounds half up at the decimal place `place` (0 = units, -3 = thousandths).
    ReferenceNumber RoundedAt(int place) const {
        ReferenceNumber rounded = *this;
        // The last digit already stands at or above that place, so there is nothing to drop.
        if (place <= scale)
            return rounded;
        // How many digits lie below the place. For 123456 with scale -3, which is 123.456,
        // rounding at -1 drops two: the first of them is 5, so 1234 goes up to 1235 with scale -1,
        // or 123.5.
        const std::size_t dropped = static_cast<std::size_t>(place - scale);
        rounded.scale = place;
        // The value is then less than a tenth of one unit at that place and rounds to zero. When
        // the two are equal, the first digit still decides: 0.0006 rounded at the thousandths
        // drops all 18 digits, starts from "0" and goes up to 0.001.
        if (dropped > digits.size()) {
            rounded.digits = "0";
            return rounded;
        }
        const char firstDropped = digits[digits.size() - dropped];
        rounded.digits = digits.substr(0, digits.size() - dropped);
        if (rounded.digits.empty())
            rounded.digits = "0";
        // The first dropped digit is enough to round half up, since whatever follows it cannot
        // bring a 5 below the half. The number is a magnitude, so negative values round away from
        // zero.
        if (firstDropped >= '5')
            AddOne(rounded.digits);
        rounded.digits = StripLeadingZeros(rounded.digits);
        return rounded;
    }

    // RoundedAt() writes zero as a single "0" whatever the scale, so one comparison finds it.
    bool IsZero() const { return digits == "0"; }

    std::string ExponentForm(const std::string& separator) const {
        // The exponent comes from LeadingPlace(), which still counts the full digits, so taking
        // zeros off here does not shift it: 1000 with scale 1 gives 1E4.
        const std::string significant = StripTrailingZeros(digits);
        std::string text = significant.substr(0, 1);
        if (significant.size() > 1)
            text += separator + significant.substr(1);
        return text + "E" + std::to_string(LeadingPlace());
    }

    // Exactly `decimals` decimals; needs scale >= -decimals.
    std::string WithDecimals(int decimals, const std::string& separator) const {
        // Turns the number into whole units of the last decimal: 1235 with scale -2 and three
        // decimals becomes 12350, shown as 12.350. With a smaller scale the sum would be negative
        // and the cast would ask for a huge string.
        std::string units = StripLeadingZeros(
            digits + std::string(static_cast<std::size_t>(scale + decimals), '0'));
        const std::size_t width = static_cast<std::size_t>(decimals) + 1;
        // Makes sure that a digit stands before the separator: 5 with three decimals becomes 0005
        // and then 0.005.
        if (units.size() < width)
            units.insert(0, width - units.size(), '0');
        if (decimals == 0)
            return units;
        return units.substr(0, units.size() - decimals) + separator +
               units.substr(units.size() - decimals);
    }

    std::string digits;
    int scale = 0;
};

// Both formats of one value, its exact digits worked out once.
class ReferenceFormats {
public:
    explicit ReferenceFormats(double value) : m_value(value) {
        // Stays empty for zero, infinities and not-a-number, which have no digits to work out;
        // both formats test for that first.
        if (std::isfinite(m_value) && m_value != 0)
            m_exact.emplace(std::fabs(m_value));
    }

    std::string General(int digits, const std::string& separator) const {
        // What NotFinite() has no name for can only be zero here, positive or negative, and both
        // are written without a sign.
        if (!m_exact)
            return NotFinite().value_or("0");
        // The place of the last digit kept: 12345.6 leads at place 4, so 4 digits round at place 1
        // and leave 1235 tens.
        const ReferenceNumber rounded = m_exact->RoundedAt(m_exact->LeadingPlace() - digits + 1);
        const std::string sign = m_value < 0 ? "-" : "";
        // Taken from the rounded number, because a carry can move it: 9999.5 with 4 digits goes
        // from place 3 to 4 and so gets the exponent form.
        const int leading = rounded.LeadingPlace();
        if (leading + 1 > digits || leading < -4)
            return sign + rounded.ExponentForm(separator);
        // Enough decimals to hold every digit, then the zeros at the end taken off again.
        std::string text = rounded.WithDecimals(std::max(0, -rounded.scale), ".");
        // Without a point the zeros at the end belong to the integer, and 100 must not become 1.
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            // Taking the zeros off 2.000 leaves "2.", whose point has to go as well.
            if (text.back() == '.')
                text.pop_back();
        }
        // Uses only the first byte of the separator, which is enough for the "." and "," of the
        // sampled test.
        std::replace(text.begin(), text.end(), '.', separator[0]);
        return sign + text;
    }

    std::string Fixed(int digits, int decimals, const std::string& separator) const {
        if (!m_exact)
            return NotFinite().value_or(
                decimals == 0 ? "0" : "0" + separator + std::string(decimals, '0'));
        // The larger place is the coarser one: 10.1234 with 4 digits and 3 decimals gives max(-2,
        // -3) = -2. Never going below -decimals also keeps the condition that WithDecimals() sets
        // on the scale.
        const ReferenceNumber rounded =
            m_exact->RoundedAt(std::max(m_exact->LeadingPlace() - digits + 1, -decimals));
        // Decided after rounding, so that -0.0004 with three decimals is written 0.000 without a
        // minus.
        const std::string sign = m_value < 0 && !rounded.IsZero() ? "-" : "";
        if (!rounded.IsZero() && rounded.LeadingPlace() + 1 > digits)
            return sign + rounded.ExponentForm(separator);
        return sign + rounded.WithDecimals(decimals, separator);
    }

private:
    std::optional<std::string> NotFinite() const {
        // Tested before the sign is looked at, so a negative not-a-number is written NAN as well.
        if (std::isnan(m_value))
            return "NAN";
        if (std::isinf(m_value))
            return m_value < 0 ? "-INF" : "INF";
        return std::nullopt;
    }

    double m_value;
    std::optional<ReferenceNumber> m_exact;
};

// Doubles of every kind, with many near the places where rounding changes its mind.
std::vector<double> SampleValues() {
    // A fixed seed, so that a mismatch comes back when the same program is run again.
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    // Reading a decimal text gives the double nearest to it, while multiplying by a power of ten
    // could add a rounding of its own.
    auto parsed = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    auto randomDigits = [&random](int count) {
        // The first digit is 1 to 9, so the count is also the number of significant digits.
        std::string text(1, static_cast<char>('1' + random() % 9));
        for (int i = 1; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    auto withRandomSign = [&random](double value) { return random() % 2 ? -value : value; };

    // Each round adds eight values, 32000 in all.
    for (int i = 0; i < 4000; ++i) {
        // Any bit pattern: all magnitudes, denormals, infinities, not-a-numbers.
        values.push_back(std::bit_cast<double>(random()));

        // A decimal magnitude where the two forms meet.
        const int exponent = static_cast<int>(random() % 50) - 25;
        // Seventeen digits with the last at exponent - 16 put the first at 10 to the exponent,
        // which runs from -25 to 24 and so crosses the limits of both forms.
        values.push_back(
            withRandomSign(parsed(randomDigits(17) + "e" + std::to_string(exponent - 16))));

        // A half in some decimal place, and its two neighbouring doubles.
        const std::string half = randomDigits(1 + static_cast<int>(random() % 17)) + "5";
        // A decimal half such as 0.15 has no exact double, so the parsed value lies slightly to
        // one side. The neighbours added below cover the other side too.
        const double nearHalf = parsed(half + "e" + std::to_string(exponent - 10));
        values.push_back(withRandomSign(nearHalf));
        values.push_back(std::nextafter(nearHalf, 0.0));
        values.push_back(std::nextafter(nearHalf, inf));

        // Just below a power of ten, where a carry adds a digit.
        const std::string nines(1 + random() % 17, '9');
        // For example 999 followed by 63: 99963 rounded to three digits carries to 100000.
        values.push_back(
            withRandomSign(parsed(nines + randomDigits(2) + "e" + std::to_string(exponent - 8))));

        // Readings on an input range, and slider-like tenths.
        values.push_back(std::uniform_real_distribution<double>(-12.0, 12.0)(random));
        // Converted to int before the subtraction, which would wrap around in the generator's
        // unsigned type. The results run from -100.0 to 100.0.
        values.push_back(static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 10.0);
    }
    return values;
}

TEST(NumberFormat, AgreesWithReferenceOnSampledValues) {
    // A generator of its own, so that drawing more or fewer counts here leaves the sampled values
    // as they are.
    std::mt19937 random(7);
    int mismatches = 0;
    for (const double value : SampleValues()) {
        const std::string separator = random() % 2 ? "." : ",";
        const QString qSeparator = QString::fromStdString(separator);
        // The reference does not clamp, so the counts stay within the limits: 1 to 18 digits and,
        // below, 0 to 18 decimals.
        const int anyDigits = 1 + static_cast<int>(random() % 18);
        const int anyDecimals = static_cast<int>(random() % 19);
        const ReferenceFormats reference(value);
        for (const int digits : {4, 15, anyDigits}) {
            const std::string actual = FormatGeneral(value, digits, qSeparator).toStdString();
            const std::string expected = reference.General(digits, separator);
            // Hexadecimal output shows the exact double, so that a failing value can be copied
            // into a table row.
            EXPECT_EQ(actual, expected)
                << "FormatGeneral(" << std::hexfloat << value << ", " << digits << ")";
            // EXPECT_EQ reports and carries on, so the limit below needs a count of its own.
            mismatches += actual != expected;
        }
        for (const auto& [digits, decimals] :
             {std::pair{4, 3}, std::pair{anyDigits, anyDecimals}}) {
            const std::string actual =
                FormatFixed(value, digits, decimals, qSeparator).toStdString();
            const std::string expected = reference.Fixed(digits, decimals, separator);
            EXPECT_EQ(actual, expected) << "FormatFixed(" << std::hexfloat << value << ", "
                                        << digits << ", " << decimals << ")";
            mismatches += actual != expected;
        }
        // Each value makes five comparisons. An error in the basic rules would otherwise print up
        // to 160000 failures; this ends the test after 24 at most.
        ASSERT_LT(mismatches, 20) << "stopping after many mismatches";
    }
}

} // namespace
