// What the box connects: which input pins follow which analog output, and whether P1 reads P0.
#pragma once

#include "contract/ChannelPins.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// The analog output a pin is wired to: 1 or 2, 0 for none, or uncheckedPin for a pin the
// self-test leaves alone (a pin the card library has no channel for, or one a box uses
// otherwise).
using PinSource = int;
constexpr PinSource uncheckedPin = -1;

struct Wiring {
    std::array<PinSource, zentavo::pinsPerBank> bankA{};
    std::array<PinSource, zentavo::pinsPerBank> bankB{};
    bool p1ReadsP0 = true;
};

// The loopback box the simulated card models: output 1 on A0, output 2 on A1, P1 reading
// back P0, the other pins on no output.
Wiring LoopbackBoxWiring();

// A wiring file of key = value lines, read by the card configurations' reader: a0..a11,
// b0..b11 = aout1 | aout2 | none | unchecked; p1 = loopback | none. The file describes the whole
// box: a pin it does not name is on no output, and P1 is checked only with p1 = loopback. Each
// problem is one message ("FILE:LINE: reason"); any message means the file is not to be trusted, so
// the caller refuses to test against it.
Wiring ReadWiringFile(const std::string& path, std::vector<std::string>& messages);

// The box a subcommand tests against: the loopback box without a path, else the file's. A file
// with a mistake is refused with its messages and refusal on standard error: nothing then.
std::optional<Wiring> WiringOrComplain(const std::string& path, const std::string& refusal);
