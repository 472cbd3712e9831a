// A reading in volts as a whole number of tenths of a volt, for the bars.
#pragma once

// v x 10 formed without rounding (a double times ten is exact in long double's 64-bit
// mantissa) and rounded to the nearest integer, an exact half to the even one. So the double
// nearest 0.05 V gives 1, where a product rounded to double first would give 0.
// Values beyond +-1000 tenths are cut there (every bar is full long before); NAN gives 0.
int ReadingToTenths(double volts);
