// The bits of IEEE 488.2's standard event status register and status byte, and of SCPI's
// STATus:QUEStionable register.
#pragma once

#include <cstdint>

// Standard event status register (*ESR?, *ESE).
constexpr std::uint8_t statusOperationComplete = 0x01;
constexpr std::uint8_t statusQueryError = 0x04;
constexpr std::uint8_t statusDeviceError = 0x08;
constexpr std::uint8_t statusExecutionError = 0x10;
constexpr std::uint8_t statusCommandError = 0x20;
constexpr std::uint8_t statusPowerOn = 0x80;

// Status byte (*STB?, *SRE): error queue not empty, an enabled STATus:QUEStionable event, a
// reply waiting to be read, event status summary, request summary, an enabled
// STATus:OPERation event.
constexpr std::uint8_t statusErrorAvailable = 0x04;
constexpr std::uint8_t statusQuestionableSummary = 0x08;
constexpr std::uint8_t statusMessageAvailable = 0x10;
constexpr std::uint8_t statusEventSummary = 0x20;
constexpr std::uint8_t statusRequestSummary = 0x40;
constexpr std::uint8_t statusOperationSummary = 0x80;

// STATus:QUEStionable bit 0, VOLTage: a reading that is not a number (NaN, or an overload's
// infinity), so a voltage this client was given is in doubt.
constexpr std::uint16_t questionableVoltage = 0x0001;
