// The instrument's commands on the card: outputs, ports, input settings, the card's supply, and
// the common commands whose whole work is on the card, *RST and *TST?. The measurements are
// MeasurementCommands'.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

std::vector<ScpiCommand> CardCommands();

// The state the panel starts with on the card: both outputs at 0 V and P0 at 255. An error
// if the card refused a setting.
ScpiError ResetOutputs(Instrument& instrument);

// For a server that changes nothing, also at its start: the outputs as the card says they are,
// or not known where it can't tell.
void TakeHeldOutputs(Instrument& instrument);
