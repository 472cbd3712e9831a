// The likely cause of a failed self-test line as a value: its kind and the pins it is about.
// Only the report puts it into words.
#pragma once

#include "cli/selftest/BoxPin.h"

#include <vector>

struct LikelyCause {
    enum class Kind {
        // A passed line, or a failure with nothing more to say.
        None,
        CardRefusedOutput,
        BrokenInput,
        OpenWire,
        AnotherSignal,
        OpenWireOrAnotherSignal,
        CalibrationOrDivider,
        NoisyInput,
        OutputsSwapped,
        WireOnTheWrongPin,
        // pins: those it is shorted to.
        ShortTo,
        // pins: those it reads a part of.
        ShortThroughDivider,
        // pins: those it moves against.
        CoupledTo,
        // pins: the pins wired to the output this pin follows.
        WireMeantFor,
        // pins: the one pin that has this pin's wire.
        WireIsOn,
        // pins: the failed pin of a pair that explains the pair.
        AsPinAbove,
        // pins: the pair's pins on no output that hold a level other than 0 V.
        NotAtZeroVolts,
        StuckHigh,
        StuckLow,
        LinesCrossed,
        LooseOrShortedLines,
    };

    Kind kind = Kind::None;
    std::vector<BoxPin> pins{};

    bool operator==(const LikelyCause&) const = default;
};
