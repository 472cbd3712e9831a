// What each client of the server has of its own: error queue, event status, input settings.
#pragma once

#include "instrument/ErrorQueue.h"

#include <cstdint>

struct ClientState {
    ErrorQueue errors;
    // *ESR? and its enable mask *ESE; *SRE's mask of the status byte.
    std::uint8_t eventStatus = 0;
    std::uint8_t eventEnable = 0;
    std::uint8_t serviceEnable = 0;
    // The panel's "Single-ended" box and "Box-Typ": how this client's readings are addressed.
    bool singleEnded = false;
    bool otherBox = false;

    // The status byte as *STB? answers it: error queue not empty, event status summary,
    // request summary. Message available is left to the transport that holds the replies.
    std::uint8_t StatusByte() const;
};
