// The card's analog inputs as one client reads them: its input mode says which pins each
// channel is.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/Instrument.h"

#include <vector>

// One reading of each channel (1 to 12) in the order given, a channel given twice read twice.
// A reading that is not a number is noted in the client's QUEStionable register.
std::vector<double> ReadInputs(Instrument& instrument, ClientState& client,
                               const std::vector<int>& channels);
