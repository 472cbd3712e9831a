// Reads the self-test's wiring file with the shared key = value reader.
#include "cli/selftest/Wiring.h"

#include "cli/Complain.h"
#include "common/ConfigProblem.h"
#include "common/EscapedText.h"
#include "common/KeyValueFile.h"
#include "common/PinKey.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using zentavo::Bank;
using zentavo::ConfigProblem;
using zentavo::ParsePinKey;
using zentavo::Quoted;

Wiring LoopbackBoxWiring() {
    Wiring wiring;
    wiring.bankA[0] = 1;
    wiring.bankA[1] = 2;
    return wiring;
}

namespace {

// The pin a key names, read as the card configurations read it, with their message for a pin
// the card lacks.
PinSource* PinOfKey(std::string_view key, Wiring& wiring, ConfigProblem& problem) {
    const auto pin = ParsePinKey(key, problem);
    if (!pin) {
        return nullptr;
    }
    auto& bank = pin->bank == Bank::A ? wiring.bankA : wiring.bankB;
    return &bank[static_cast<std::size_t>(pin->pin)];
}

ConfigProblem ApplyWiring(std::string_view key, std::string_view value, Wiring& wiring,
                          std::set<std::string, std::less<>>& keysSeen) {
    // The same key twice is far more likely a typing mistake than a box: no line may win.
    if (!keysSeen.insert(std::string(key)).second) {
        return Quoted(key) + " is given a second time";
    }
    if (key == "p1") {
        if (value != "loopback" && value != "none") {
            return "p1 must be loopback or none, not " + Quoted(value);
        }
        wiring.p1ReadsP0 = value == "loopback";
        return std::nullopt;
    }
    ConfigProblem problem;
    PinSource* pin = PinOfKey(key, wiring, problem);
    if (problem) {
        return problem;
    }
    if (pin == nullptr) {
        return "unknown key " + Quoted(key) + " (a0 to a11, b0 to b11, p1)";
    }
    if (value == "aout1" || value == "aout2" || value == "none" || value == "unchecked") {
        *pin = value == "none" ? 0 : value == "aout1" ? 1 : value == "aout2" ? 2 : uncheckedPin;
        return std::nullopt;
    }
    return std::string(key) + " must be aout1, aout2, none or unchecked, not " + Quoted(value);
}

} // namespace

Wiring ReadWiringFile(const std::string& path, std::vector<std::string>& messages) {
    Wiring wiring;
    wiring.p1ReadsP0 = false;
    std::set<std::string, std::less<>> keysSeen;
    const bool read = zentavo::ReadKeyValueFile(
        path,
        [&](std::string_view key, std::string_view value) {
            return ApplyWiring(key, value, wiring, keysSeen);
        },
        [&](const std::string& message) { messages.push_back(message); });
    // An empty or cut file wires nothing: the card would be driven to check no box at all.
    const bool namesPin = std::any_of(keysSeen.begin(), keysSeen.end(),
                                      [](const std::string& key) { return key != "p1"; });
    if (read && messages.empty() && !namesPin) {
        messages.push_back(path + ":1: the wiring names no pin (a0 to a11, b0 to b11)");
    }
    return wiring;
}

std::optional<Wiring> WiringOrComplain(const std::string& path, const std::string& refusal) {
    if (path.empty()) {
        return LoopbackBoxWiring();
    }
    std::vector<std::string> messages;
    Wiring wiring = ReadWiringFile(path, messages);
    if (messages.empty()) {
        return wiring;
    }
    for (const auto& message : messages) {
        Complain(message);
    }
    Complain(refusal);
    return std::nullopt;
}
