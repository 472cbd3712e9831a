// The instrument's command table: each header, whether it is a query, whether it changes an output.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/HeaderPattern.h"
#include "instrument/Instrument.h"
#include "instrument/ScpiProgram.h"

#include <string>
#include <vector>

struct CommandCall {
    Instrument& instrument;
    ClientState& client;
    const std::vector<ScpiParameter>& parameters;
    // A query's reply, without separator or terminator.
    std::string& reply;
};

struct ScpiCommand {
    HeaderPattern header;
    bool query = false;
    // Refused by a read-only server.
    bool changesOutputs = false;
    // An error, or code 0.
    ScpiError (*run)(CommandCall& call) = nullptr;
};

const std::vector<ScpiCommand>& ScpiCommandTable();

// The state the panel starts with on the card: both outputs at 0 V and P0 at 255. An error
// if the card refused a setting.
ScpiError ResetOutputs(Instrument& instrument);
