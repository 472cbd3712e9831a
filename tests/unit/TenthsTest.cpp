// Readings to tenths of a volt: exact product, ties to even, limits.
#include "support/Tenths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct TenthsCase {
    double volts;
    int tenths;
};

class Tenths : public ::testing::TestWithParam<TenthsCase> {};

TEST_P(Tenths, RoundsTheExactProduct) {
    EXPECT_EQ(ReadingToTenths(GetParam().volts), GetParam().tenths) << GetParam().volts;
}

constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Readings, Tenths,
                         ::testing::Values(
                             // The doubles nearest these lie just above the half; a product rounded
                             // to double first would land on the half and go to even (0, 4, 4).
                             TenthsCase{0.05, 1}, TenthsCase{0.35, 3}, TenthsCase{0.45, 5},
                             // Exact halves go to the even neighbour.
                             TenthsCase{0.25, 2}, TenthsCase{0.75, 8}, TenthsCase{-0.25, -2},
                             TenthsCase{-0.75, -8}, TenthsCase{0.0, 0}, TenthsCase{-0.0, 0},
                             TenthsCase{1.04, 10}, TenthsCase{-9.96, -100}, TenthsCase{12.0, 120},
                             TenthsCase{-12.0, -120}, TenthsCase{100.0, 1000},
                             TenthsCase{1e308, 1000}, TenthsCase{-1e308, -1000},
                             TenthsCase{inf, 1000}, TenthsCase{-inf, -1000},
                             TenthsCase{std::numeric_limits<double>::denorm_min(), 0},
                             TenthsCase{std::nan(""), 0}));

TEST(TenthsProduct, AgreesWithAnExactDecimalHalfTest) {
    // Readings k/20 + tiny offsets: whichever side of the half the double lies on decides.
    for (int k = -400; k <= 400; ++k) {
        const double half = k / 20.0;
        const double above = std::nextafter(half, inf);
        const double below = std::nextafter(half, -inf);
        const int floorTenths = static_cast<int>(std::floor(half * 10.0));
        if (k % 2 != 0) {
            EXPECT_EQ(ReadingToTenths(above), floorTenths + 1) << above;
            EXPECT_EQ(ReadingToTenths(below), floorTenths) << below;
        }
    }
}

} // namespace
