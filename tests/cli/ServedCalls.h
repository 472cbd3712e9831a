// A client's card calls made through the network card, held against the server's trace of them.
#pragma once

#include <string>
#include <vector>

// The calls that read or set the card (getADV, GetDigitalPortP1, GetUDC, GetADRefVoltage,
// putDAVolt, SetDigitalPortP0), from a trace without its time column; the calls that open and
// close a card are each side's own.
std::vector<std::string> CardCalls(const std::vector<std::string>& calls);

// Empty when every one of the client's card calls is, in order, the server's: the same name,
// arguments and result. The server may have read more than the client took (read ahead and
// then dropped, when the client wrote or stopped), never anything else: a server read is
// passed over only when it is not the call the client made next.
std::string CallByCallDifference(const std::vector<std::string>& clientCalls,
                                 const std::vector<std::string>& serverCalls);
