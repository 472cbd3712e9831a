// What each client of the server has of its own: error queue, event status, input settings, scan.
#pragma once

#include "instrument/ErrorQueue.h"

#include <cstdint>
#include <optional>
#include <vector>

struct ClientState {
    ErrorQueue errors;
    // *ESR? and its enable mask *ESE; *SRE's mask of the status byte.
    std::uint8_t eventStatus = 0;
    std::uint8_t eventEnable = 0;
    std::uint8_t serviceEnable = 0;
    // The panel's "Single-ended" box and "Box-Typ": how this client's readings are addressed.
    bool singleEnded = false;
    bool otherBox = false;
    // A DAQ unit's scan, kept per client as its input settings are: the channels INITiate
    // reads, in the order given (ROUTe:SCAN, CONFigure with a list), and what the last
    // INITiate read, for FETCh?; none before the first, and none once the scan is set anew.
    // *RST empties both.
    struct Scan {
        std::vector<int> channels;
        std::optional<std::vector<double>> readings;
    };
    Scan scan;

    // The status byte as *STB? answers it: error queue not empty, event status summary,
    // request summary. Message available is left to the transport that holds the replies.
    std::uint8_t StatusByte() const;
};
