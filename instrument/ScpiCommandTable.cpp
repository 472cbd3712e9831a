// Puts the common commands, the card's and the measurements into the one table, built once; no
// written header matches rows of two of them, so their order does not matter.
#include "instrument/ScpiCommandTable.h"

#include "instrument/CardCommands.h"
#include "instrument/CommonCommands.h"
#include "instrument/MeasurementCommands.h"

#include <utility>

const std::vector<ScpiCommand>& ScpiCommandTable() {
    static const std::vector<ScpiCommand> table = [] {
        std::vector<ScpiCommand> commands = CommonCommands();
        for (auto& command : CardCommands()) {
            commands.push_back(std::move(command));
        }
        for (auto& command : MeasurementCommands()) {
            commands.push_back(std::move(command));
        }
        return commands;
    }();
    return table;
}
