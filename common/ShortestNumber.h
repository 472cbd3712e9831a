// Numbers as the shortest text that reads back to the same value: the trace, messages and logs.
#pragma once

#include <string>

namespace zentavo {

// "2.5", "0.1", "1e-06", "-inf"; "nan" for every NaN. '.' whatever the locale. A float is
// written as the float it is, so 0.1f shows as "0.1". The call trace, the configuration
// readers' messages and zentavo-cli's machine output all write numbers this one way, so a log
// and a trace write a reading alike.
std::string ShortestNumber(double value);
std::string ShortestNumber(float value);

} // namespace zentavo
