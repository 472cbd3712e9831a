// The instrument's whole command table: the common commands, the card's and the measurements,
// searched by the session for each header a client writes.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

const std::vector<ScpiCommand>& ScpiCommandTable();
