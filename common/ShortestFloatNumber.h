// Setpoints as the card keeps them, in single precision: written and read back alike everywhere.
#pragma once

#include <string>

namespace zentavo {

// The shortest text that reads back to the same float: 0.1 set is kept as 0.1f, whose double
// is 0.10000000149011612, and is written "0.1" as it was set; 0.123456789 is kept and written
// as 0.12345679. -0 is written "0": it is no other voltage than 0, and a client reading "-0"
// back from what it set would take it for a fault.
std::string ShortestFloatNumber(double value);

// The number that text reads as (0.1 for 0.1f, 0 for -0): what a setpoint is on a loopback
// wire, so a reading of it is written as the setpoint is.
double ShortestFloatValue(double value);

} // namespace zentavo
