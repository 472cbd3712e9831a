// Reads the self-test's wiring file with the shared key = value reader.
#include "cli/Wiring.h"

#include "devicelib/config/ConfigValue.h"
#include "devicelib/config/KeyValueFile.h"

#include <optional>

using zentavo::ConfigProblem;
using zentavo::pinsPerBank;
using zentavo::Quoted;
using zentavo::WholeNumber;

// Builds the table that says which analog output feeds which input pin of the box, either from
// fixed values or from a file. LoopbackBoxWiring puts output 1 on A0 and output 2 on A1 and leaves
// the rest at Wiring's defaults. ReadWiringFile passes the entries to ApplyWiring, which finds the
// pin through PinOfKey and stores its source there, or returns the text of the problem.
Wiring LoopbackBoxWiring() {
    Wiring wiring;
    wiring.bankA[0] = 1;
    wiring.bankA[1] = 2;
    return wiring;
}

namespace {

// The pin of a key "a<N>" or "b<N>", written without leading zeros.
PinSource* PinOfKey(std::string_view key, Wiring& wiring) {
    if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) {
        return nullptr;
    }
    const auto pin = WholeNumber<int>(key.substr(1));
    // The number has to print back exactly as it was typed, so "a01" is refused even if it parses
    // as 1, and a pin has one spelling.
    if (!pin || *pin < 0 || *pin >= pinsPerBank || key.substr(1) != std::to_string(*pin)) {
        return nullptr;
    }
    // Has to stay a reference: the returned pointer must lead into the caller's wiring, not into a
    // local copy.
    auto& bank = key[0] == 'a' ? wiring.bankA : wiring.bankB;
    return &bank[static_cast<std::size_t>(*pin)];
}

ConfigProblem ApplyWiring(std::string_view key, std::string_view value, Wiring& wiring) {
    if (key == "p1") {
        if (value != "loopback" && value != "none") {
            return "p1 must be loopback or none, not " + Quoted(value);
        }
        wiring.p1ReadsP0 = value == "loopback";
        return std::nullopt;
    }
    PinSource* pin = PinOfKey(key, wiring);
    if (pin == nullptr) {
        return "unknown key " + Quoted(key) + " (a0 to a11, b0 to b11, p1)";
    }
    // With other words kept out here, the last arm of the chain below can only mean "unchecked".
    if (value == "aout1" || value == "aout2" || value == "none" || value == "unchecked") {
        *pin = value == "none" ? 0 : value == "aout1" ? 1 : value == "aout2" ? 2 : uncheckedPin;
        return std::nullopt;
    }
    return std::string(key) + " must be aout1, aout2, none or unchecked, not " + Quoted(value);
}

} // namespace

Wiring ReadWiringFile(const std::string& path, std::vector<std::string>& messages) {
    Wiring wiring;
    // Without a p1 entry the port lines are not judged.
    wiring.p1ReadsP0 = false;
    zentavo::ReadKeyValueFile(
        path,
        [&](std::string_view key, std::string_view value) {
            return ApplyWiring(key, value, wiring);
        },
        [&](const std::string& message) { messages.push_back(message); });
    return wiring;
}
