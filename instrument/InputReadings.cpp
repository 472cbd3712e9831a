// Turns a client's channel numbers into the card's channel codes, as the panel does for its rows.
#include "instrument/InputReadings.h"

#include "device/InputChannelCode.h"
#include "instrument/InstrumentCard.h"

#include <cstdint>

namespace {

InputMode ModeOf(const ClientState& client) {
    if (!client.singleEnded) {
        return InputMode::Differential;
    }
    return client.otherBox ? InputMode::SingleEndedInterleaved : InputMode::SingleEndedSequential;
}

} // namespace

std::vector<double> ReadInputs(Instrument& instrument, ClientState& client,
                               const std::vector<int>& channels) {
    const InputMode mode = ModeOf(client);
    std::vector<double> readings;
    readings.reserve(channels.size());
    for (const int channel : channels) {
        readings.push_back(
            instrument.card.ReadInput(InputChannelCode(static_cast<std::uint8_t>(channel), mode)));
    }
    client.NoteReadings(readings);
    return readings;
}
