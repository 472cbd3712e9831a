// Turns a client's channel numbers into the card's channel codes, as the panel does for its rows.
#include "instrument/InputReadings.h"

#include "device/InputChannelCode.h"
#include "instrument/InstrumentCard.h"
#include "instrument/MessageLimits.h"

#include <cstdint>
#include <string>
#include <utility>

namespace {

// The box type counts only for single-ended inputs; a differential client's otherBox has no
// effect.
InputMode ModeOf(const ClientState& client) {
    if (!client.singleEnded) {
        return InputMode::Differential;
    }
    return client.otherBox ? InputMode::SingleEndedInterleaved : InputMode::SingleEndedSequential;
}

} // namespace

ScpiError ReadInputs(Instrument& instrument, ClientState& client, const std::vector<int>& channels,
                     std::vector<double>& readings) {
    // Counts what earlier commands of the same message read, and is checked before the first
    // reading, so a list is refused whole. Reaching the limit exactly is allowed.
    if (client.messageReadings + channels.size() > maxReadingsPerMessage) {
        return {errorTooMuchData, "a line reads at most " + std::to_string(maxReadingsPerMessage) +
                                      " inputs; this would be " +
                                      std::to_string(client.messageReadings + channels.size())};
    }
    const InputMode mode = ModeOf(client);
    std::vector<double> taken;
    taken.reserve(channels.size());
    for (const int channel : channels) {
        // Asked before each channel. On a stop the caller's readings and the status register stay
        // untouched, though messageReadings keeps what was counted.
        if (instrument.Stopping()) {
            return {errorExecutionError, "the server is stopping"};
        }
        // The cast would wrap a number above 255, so channels must already be within 1 to 12 here.
        taken.push_back(
            instrument.card.ReadInput(InputChannelCode(static_cast<std::uint8_t>(channel), mode)));
        ++client.messageReadings;
    }
    client.NoteReadings(taken);
    readings = std::move(taken);
    return {};
}
