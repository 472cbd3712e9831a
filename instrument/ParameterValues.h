// The values commands take from their parameters: channel lists, numbers or MINimum, MAXimum,
// DEFault, and bytes; each an error when the parameter can't give one.
#pragma once

#include "instrument/ScpiError.h"
#include "instrument/ScpiProgram.h"

#include <cstdint>
#include <vector>

// The channels of a list in the order written, a range running either way; every one within
// low to high before any is given out, so (@1:4000000000) is refused, not counted out. A list
// of more than maxChannelsPerList channels is refused (-223).
ScpiError ChannelsOf(const ScpiParameter& parameter, int low, int high, std::vector<int>& channels);

// A number given as a number, or one of the words MINimum, MAXimum, DEFault. Its unit suffix
// is the caller's to judge.
ScpiError NumberOf(const ScpiParameter& parameter, double minimum, double maximum,
                   double defaultValue, double& value);

// A whole number from 0 to 255 without a unit: #HF0, #B1010, 240, MAX.
ScpiError ByteOf(const ScpiParameter& parameter, std::uint8_t defaultValue, std::uint8_t& byte);

// The same from 0 to maximum: a status register's mask, 0 to 32767.
ScpiError WholeNumberOf(const ScpiParameter& parameter, int maximum, int defaultValue, int& value);
