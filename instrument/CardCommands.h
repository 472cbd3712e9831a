// The instrument's commands on the card: readings, outputs, ports, the card's supply, and the
// common commands whose whole work is on the card, *RST and *TST?.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

std::vector<ScpiCommand> CardCommands();

// The state the panel starts with on the card: both outputs at 0 V and P0 at 255. An error
// if the card refused a setting.
ScpiError ResetOutputs(Instrument& instrument);
