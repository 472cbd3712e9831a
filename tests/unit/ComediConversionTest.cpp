// Which readings a channel code takes on a comedi card, and volts to numbers and back.
#include "devicelib/comedi/InputPlan.h"
#include "devicelib/comedi/VoltRange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zentavo::comedi {
namespace {

using Kind = InputPlan::Kind;

// Checks the two calculations behind an analog reading: choosing channels from a pin code, and
// turning raw numbers into volts and back. The plan depends on the pin map, the policy for pairs,
// the card's channel count and whether it reads differentially, so the cases vary the policy and
// that ability over one map. The range tests then cover which of a card's ranges is picked and how
// values at and beyond its ends convert. None of it needs a device, because plans and conversions
// are plain values.
TEST(ComediInputPlan, PinsChooseChannelsAndReference) {
    ComediConfig config;
    config.bankA[2] = noChannel;
    config.bankB[1] = 3;
    struct Case {
        // The high four bits are the pin of bank B, the low four that of bank A, and F means none:
        // 0x15 is A5 against B1. Pins go up to 11, so C and E name no pin.
        std::uint8_t code;
        DifferentialPolicy policy;
        bool cardDiff;
        InputPlan plan;
    };
    const auto aut = DifferentialPolicy::Auto;
    const auto sub = DifferentialPolicy::Subtract;
    const auto nan = DifferentialPolicy::Nan;
    const Case cases[] = {
        // One pin: its channel against ground, whatever the card offers.
        {0xF0, aut, true, {Kind::Ground, 0, noChannel}},
        {0xF5, aut, false, {Kind::Ground, 5, noChannel}},
        {0x1F, aut, true, {Kind::Ground, 3, noChannel}},
        // Two pins: the card's differential reading of A's channel, else as the policy says.
        {0x15, aut, true, {Kind::Differential, 5, noChannel}},
        {0x15, aut, false, {Kind::Subtract, 5, 3}},
        {0x15, sub, true, {Kind::Subtract, 5, 3}},
        {0x15, nan, true, {Kind::Differential, 5, noChannel}},
        {0x15, nan, false, {Kind::Nan, noChannel, noChannel}},
        // No pin, or pins the box does not have: 0 V.
        {0xFF, aut, true, {Kind::Zero, noChannel, noChannel}},
        {0xCF, aut, true, {Kind::Zero, noChannel, noChannel}},
        {0xFE, aut, true, {Kind::Zero, noChannel, noChannel}},
        // A pin with no channel, or one beyond the card's 16: NaN, alone or in a pair.
        {0xF2, aut, true, {Kind::Nan, noChannel, noChannel}},
        {0x12, aut, false, {Kind::Nan, noChannel, noChannel}},
        {0x4F, aut, true, {Kind::Nan, noChannel, noChannel}},
        {0x40, aut, false, {Kind::Nan, noChannel, noChannel}},
    };
    for (const auto& c : cases) {
        config.differential = c.policy;
        // With 16 channels the last is 15. Bank B starts at channel 12 by default, so B4 would be
        // channel 16 and gives NaN, while B1 is moved to channel 3 above.
        const auto plan = PlanInput(c.code, config, 16, c.cardDiff);
        EXPECT_TRUE(plan == c.plan)
            << std::hex << int{c.code} << " policy " << static_cast<int>(c.policy) << " diff "
            << c.cardDiff << ": kind " << static_cast<int>(plan.kind) << " channels " << std::dec
            << plan.channel << " " << plan.minusChannel;
    }
}

TEST(ComediVoltRange, NarrowestRangeHoldingTenVoltsElseTheWidest) {
    const comedi_range ten{-10, 10, UNIT_volt};
    const comedi_range five{-5, 5, UNIT_volt};
    const comedi_range twenty{-20, 20, UNIT_volt};
    const comedi_range eight{-8, 8, UNIT_volt};
    const comedi_range milliamps{4, 20, UNIT_mA};
    const comedi_range wideCurrent{-100, 100, UNIT_mA};
    struct Case {
        std::vector<comedi_range> ranges;
        // An index into the whole list, so ranges that are passed over still count: with milliamps
        // first, the volt range after it is 1. Current ranges are never chosen, however wide, and
        // a list without volts gives nothing.
        std::optional<int> chosen;
    };
    const Case cases[] = {
        {{five, ten, twenty}, 1}, {{twenty, ten}, 1},         {{five, eight}, 1},
        {{milliamps, five}, 1},   {{wideCurrent, twenty}, 1}, {{milliamps}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseVoltRange(c.ranges), c.chosen) << c.ranges.size() << " ranges";
    }
}

TEST(ComediVoltRange, BothEndsAreReadingsNotNan) {
    // Comedi's own conversion can report the lowest and highest numbers as out of range, giving
    // NaN. Here they must count as plain readings of -10 V and 10 V.
    const Conversion conversion{0, {-10.0, 10.0, UNIT_volt}, 65535, {}, {}};
    EXPECT_EQ(ToVolts(0, conversion), -10.0);
    EXPECT_EQ(ToVolts(65535, conversion), 10.0);
    EXPECT_NEAR(ToVolts(32768, conversion), 0.0, 20.0 / 65535);
}

TEST(ComediVoltRange, VoltsAreClampedToTheRangeAndRounded) {
    const Conversion conversion{0, {-5.0, 5.0, UNIT_volt}, 4095, {}, {}};
    // 1 V is (1 + 5) / 10 * 4095 = 2457 exactly. 0 V falls on 2047.5 and rounds up to 2048.
    const std::pair<double, lsampl_t> cases[] = {
        {-5.0, 0}, {5.0, 4095}, {-10.0, 0}, {10.0, 4095}, {0.0, 2048}, {1.0, 2457}, {-1.0, 1638},
    };
    for (const auto& [volts, data] : cases) {
        EXPECT_EQ(FromVolts(volts, conversion), data) << volts;
        // Rounding to the nearest number loses at most half a step, 10 / 4095 / 2 or about 1.2 mV.
        // The tiny extra allows for floating-point error.
        EXPECT_NEAR(ToVolts(FromVolts(volts, conversion), conversion), std::clamp(volts, -5.0, 5.0),
                    10.0 / 4095 / 2 + 1e-12);
    }
}

TEST(ComediVoltRange, SoftCalibrationReplacesTheStraightLine) {
    // volts = 0.5 + 0.001 * (data - 1000); and back: data = 1000 + 1000 * (volts - 0.5).
    Conversion conversion{0, {-10.0, 10.0, UNIT_volt}, 65535, {}, {}};
    conversion.toVolts = comedi_polynomial_t{{0.5, 0.001, 0, 0}, 1000, 1};
    // The fields are the coefficients, the origin and the order. The way back has an origin in
    // volts: 2.5 V gives 1000 + 1000 * (2.5 - 0.5) = 3000.
    conversion.fromVolts = comedi_polynomial_t{{1000, 1000, 0, 0}, 0.5, 1};
    EXPECT_DOUBLE_EQ(ToVolts(3000, conversion), 2.5);
    EXPECT_EQ(FromVolts(2.5, conversion), 3000U);
    // Without the clamp the polynomial would give 100500, far past the largest raw number, 65535.
    EXPECT_EQ(FromVolts(100.0, conversion), 1000U + 9500U) << "clamped to 10 V first";
}

} // namespace
} // namespace zentavo::comedi
