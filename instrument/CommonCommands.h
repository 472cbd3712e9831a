// IEEE 488.2's common commands and SCPI's SYSTem:ERRor and SYSTem:VERSion: the commands every
// instrument has, about its identity, status and errors. They know no card.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

// *IDN?, *CLS, *ESE, *ESR?, *SRE, *STB?, *OPC, *WAI, SYSTem:ERRor[:NEXT]?, :COUNt?,
// SYSTem:VERSion?. *RST and *TST? are common commands too, but all their work is on the card:
// they are rows of CardCommands().
std::vector<ScpiCommand> CommonCommands();
