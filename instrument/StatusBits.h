// The bits of IEEE 488.2's standard event status register and status byte.
#pragma once

#include <cstdint>

// Standard event status register (*ESR?, *ESE).
constexpr std::uint8_t statusOperationComplete = 0x01;
constexpr std::uint8_t statusQueryError = 0x04;
constexpr std::uint8_t statusDeviceError = 0x08;
constexpr std::uint8_t statusExecutionError = 0x10;
constexpr std::uint8_t statusCommandError = 0x20;
constexpr std::uint8_t statusPowerOn = 0x80;

// Status byte (*STB?, *SRE): error queue not empty, a reply waiting to be read, event status
// summary, request summary.
constexpr std::uint8_t statusErrorAvailable = 0x04;
constexpr std::uint8_t statusMessageAvailable = 0x10;
constexpr std::uint8_t statusEventSummary = 0x20;
constexpr std::uint8_t statusRequestSummary = 0x40;
