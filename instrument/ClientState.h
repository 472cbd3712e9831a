// What each client of the server has of its own: error queue, event status, input settings, scan.
#pragma once

#include "instrument/ErrorQueue.h"
#include "instrument/StatusRegister.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct ClientState {
    ErrorQueue errors;
    // *ESR? and its enable mask *ESE; *SRE's mask of the status byte.
    std::uint8_t eventStatus = 0;
    std::uint8_t eventEnable = 0;
    std::uint8_t serviceEnable = 0;
    // SCPI's STATus:OPERation and STATus:QUEStionable. Every command runs whole before the
    // next is read, so no operation is ever under way when a client asks: OPERation stays 0.
    StatusRegister operation;
    StatusRegister questionable;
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
    // Readings the message under way has taken, bounded by maxReadingsPerMessage.
    std::size_t messageReadings = 0;

    // Readings this client was given: one that is not a number (NaN, or an overload's
    // infinity) is an occurrence of STATus:QUEStionable's VOLTage bit; readings that all are
    // numbers end it.
    void NoteReadings(const std::vector<double>& volts);

    // The status byte as *STB? answers it: error queue not empty, the summaries of
    // QUEStionable, the event status and OPERation, then the request summary of them all.
    // Message available is left to the transport that holds the replies.
    std::uint8_t StatusByte() const;
};
