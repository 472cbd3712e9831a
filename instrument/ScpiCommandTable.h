// The instrument's whole command table: the common commands and the card's, searched by the
// session for each header a client writes.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

const std::vector<ScpiCommand>& ScpiCommandTable();
