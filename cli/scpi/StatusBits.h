// The bits of IEEE 488.2's standard event status register and status byte.
#pragma once

#include <cstdint>

namespace statusBit {
// Standard event status register (*ESR?, *ESE).
constexpr std::uint8_t operationComplete = 0x01;
constexpr std::uint8_t queryError = 0x04;
constexpr std::uint8_t deviceError = 0x08;
constexpr std::uint8_t executionError = 0x10;
constexpr std::uint8_t commandError = 0x20;
constexpr std::uint8_t powerOn = 0x80;

// Status byte (*STB?, *SRE): error queue not empty, event status summary, request summary.
constexpr std::uint8_t errorAvailable = 0x04;
constexpr std::uint8_t eventSummary = 0x20;
constexpr std::uint8_t requestSummary = 0x40;
} // namespace statusBit
