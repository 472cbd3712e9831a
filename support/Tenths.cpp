// Readings to tenths of a volt.
#include "support/Tenths.h"

#include <cmath>

int ReadingToTenths(double volts) {
    if (std::isnan(volts))
        return 0;
    static_assert(sizeof(long double) > sizeof(double), "the exact product needs long double");
    // nearbyintl honours the default rounding mode, which is to nearest, ties to even.
    const long double tenths = std::nearbyintl(static_cast<long double>(volts) * 10.0L);
    constexpr long double limit = 1000.0L;
    if (tenths > limit)
        return static_cast<int>(limit);
    if (tenths < -limit)
        return -static_cast<int>(limit);
    return static_cast<int>(tenths);
}
