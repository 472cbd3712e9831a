// The card's analog inputs as one client reads them: its input mode says which pins each
// channel is.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/Instrument.h"

#include <vector>

// One reading of each channel (1 to 12) in the order given, a channel given twice read twice.
std::vector<double> ReadInputs(Instrument& instrument, const ClientState& client,
                               const std::vector<int>& channels);
