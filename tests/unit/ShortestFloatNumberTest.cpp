// A setpoint written and read back as the float the card keeps, in its shortest decimal form.
#include "common/ShortestFloatNumber.h"
#include "common/ShortestNumber.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using namespace zentavo;

struct SetpointCase {
    const char* name;
    double set;
    const char* written;
    double wire;
};

class Setpoint : public testing::TestWithParam<SetpointCase> {};

// The text and the wire value agree: a reading of the wire is written as the setpoint is.
TEST_P(Setpoint, IsWrittenAndCarriedAsTheCardKeepsIt) {
    EXPECT_EQ(ShortestFloatNumber(GetParam().set), GetParam().written);
    const double wire = ShortestFloatValue(GetParam().set);
    EXPECT_EQ(wire, GetParam().wire);
    EXPECT_EQ(std::signbit(wire), std::signbit(GetParam().wire)) << "-0 is no other voltage";
    EXPECT_EQ(ShortestNumber(wire), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Volts, Setpoint,
    testing::Values(SetpointCase{"AsSet", 0.1, "0.1", 0.1},
                    SetpointCase{"TheFloatsDouble", static_cast<double>(0.1F), "0.1", 0.1},
                    SetpointCase{"MoreDigitsThanAFloatKeeps", 0.123456789, "0.12345679",
                                 0.12345679},
                    SetpointCase{"Negative", -2.5, "-2.5", -2.5},
                    SetpointCase{"FullScale", -10, "-10", -10},
                    SetpointCase{"Small", 1e-5, "1e-05", 1e-5},
                    SetpointCase{"NegativeZero", -0.0, "0", 0},
                    SetpointCase{"BelowTheFloatsLeast", -1e-300, "0", 0}),
    RowName());

} // namespace
