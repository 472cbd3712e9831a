// Puts a likely cause into the report's words.
#include "cli/selftest/LikelyCauseText.h"

namespace {

// "A1", "A1 or B1".
std::string PinList(const std::vector<BoxPin>& pins) {
    std::string text;
    for (const auto& pin : pins) {
        // The separator depends on the text so far, so the first pin gets none. The kinds that
        // name pins need at least one: an empty list would leave "short to ?".
        text += (text.empty() ? "" : " or ") + PinName(pin);
    }
    return text;
}

} // namespace

// Only the kinds that call PinList read cause.pins; for the others, pins are ignored.
std::string LikelyCauseText(const LikelyCause& cause) {
    using Kind = LikelyCause::Kind;
    // No default: a new kind without words does not build.
    switch (cause.kind) {
    case Kind::None:
        return "";
    case Kind::CardRefusedOutput:
        return "the card library, or no channel configured for the output?";
    case Kind::BrokenInput:
        return "a broken input or converter?";
    case Kind::OpenWire:
        return "open wire?";
    case Kind::AnotherSignal:
        return "wired to another signal?";
    case Kind::OpenWireOrAnotherSignal:
        return "open wire, or wired to another signal?";
    case Kind::CalibrationOrDivider:
        return "calibration, or a divider in the box?";
    case Kind::NoisyInput:
        return "a noisy input or a loose contact?";
    case Kind::OutputsSwapped:
        return "outputs swapped?";
    case Kind::WireOnTheWrongPin:
        return "a wire on the wrong pin?";
    case Kind::ShortTo:
        return "short to " + PinList(cause.pins) + "?";
    case Kind::ShortThroughDivider:
        return "short to " + PinList(cause.pins) + " through a divider?";
    case Kind::CoupledTo:
        return "coupled to " + PinList(cause.pins) + " through other parts of the box?";
    case Kind::WireMeantFor:
        return "the wire meant for " + PinList(cause.pins) + "?";
    case Kind::WireIsOn:
        return "its wire is on " + PinList(cause.pins) + "?";
    // Points back to another line of the report, so the words hold only if that pin's own line
    // comes before the pair's.
    case Kind::AsPinAbove:
        return "as " + PinList(cause.pins) + " above";
    // Here the pins open the sentence: A1 and B1 give "A1 or B1 not at 0 V: wired to another
    // signal?".
    case Kind::NotAtZeroVolts:
        return PinList(cause.pins) + " not at 0 V: wired to another signal?";
    case Kind::StuckHigh:
        return "stuck high or shorted";
    case Kind::StuckLow:
        return "stuck low, an open line, or a dead P0 line?";
    case Kind::LinesCrossed:
        return "lines crossed?";
    case Kind::LooseOrShortedLines:
        return "a loose contact, or lines shorted together?";
    }
    // Reached only by a value that is none of the enumerators; each case above returns.
    return "";
}
