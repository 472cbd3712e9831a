// One row of the instrument's command table: the header as a manual writes it, how many
// parameters the command takes, and the handler that does its work.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/HeaderPattern.h"
#include "instrument/ScpiError.h"
#include "instrument/ScpiProgram.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Known here by name only: a handler that reads the card includes InstrumentCard.h itself.
struct Instrument;

// What a handler works with.
struct CommandCall {
    Instrument& instrument;
    ClientState& client;
    // As many as the command's row allows: counted before the handler runs.
    const std::vector<ScpiParameter>& parameters;
    // A query's reply, without separator or terminator.
    std::string& reply;
    // The numeric suffix written on the header's node that lists the suffixes it takes
    // ("SOURce[1|2]"): SOUR2 gives 2; none when the client wrote none there.
    std::optional<int> headerSuffix;
};

// An error, or code 0. A handler checks every parameter before it changes anything, so a
// refused command changes nothing.
using CommandHandler = ScpiError (*)(CommandCall& call);

// How many parameters a command takes, from least to most.
struct ParameterCount {
    std::size_t least = 0;
    std::size_t most = 0;
};

// A server started read-only refuses the commands that change an output (-203).
enum class Outputs {
    Untouched,
    Changed,
};

struct ScpiCommand {
    // "SOURce:VOLTage[:LEVel]" for the setting, "SOURce:VOLTage[:LEVel]?" for the query.
    ScpiCommand(std::string_view pattern, ParameterCount count, CommandHandler run,
                Outputs effect = Outputs::Untouched);

    // Runs the handler once the number of parameters is one the row allows: too many is
    // -108, too few -109.
    ScpiError Run(CommandCall& call) const;

    HeaderPattern header;
    bool query = false;
    ParameterCount parameters;
    CommandHandler handler = nullptr;
    Outputs outputs = Outputs::Untouched;
};
