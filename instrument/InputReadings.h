// The card's analog inputs as one client reads them: its input mode says which pins each
// channel is.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/Instrument.h"
#include "instrument/ScpiError.h"

#include <vector>

// One reading of each channel (1 to 12) in the order given, a channel given twice read twice.
// A reading that is not a number is noted in the client's QUEStionable register. Nothing is
// read (-223) when the message would pass maxReadingsPerMessage with them; a stop of the server
// ends the readings after the one under way (-200), and none is given out.
ScpiError ReadInputs(Instrument& instrument, ClientState& client, const std::vector<int>& channels,
                     std::vector<double>& readings);
