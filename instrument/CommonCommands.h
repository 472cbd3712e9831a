// IEEE 488.2's common commands and SCPI's SYSTem:ERRor, SYSTem:VERSion and STATus: the commands
// every instrument has, about its identity, status and errors. They know no card.
#pragma once

#include "instrument/ScpiCommand.h"

#include <vector>

// *IDN?, *CLS, *ESE, *ESR?, *SRE, *STB?, *OPC, *WAI, SYSTem:ERRor[:NEXT]?, :ALL?, :CODE...,
// :COUNt?, SYSTem:VERSion?, and the STATus registers. *RST and *TST? are common commands too,
// but all their work is on the card: they are rows of CardCommands().
std::vector<ScpiCommand> CommonCommands();
