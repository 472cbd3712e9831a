// Puts the common commands and the card's into the one table, built once; no header appears in
// both, so their order does not matter.
#include "instrument/ScpiCommandTable.h"

#include "instrument/CardCommands.h"
#include "instrument/CommonCommands.h"

#include <utility>

const std::vector<ScpiCommand>& ScpiCommandTable() {
    static const std::vector<ScpiCommand> table = [] {
        std::vector<ScpiCommand> commands = CommonCommands();
        for (auto& command : CardCommands()) {
            commands.push_back(std::move(command));
        }
        return commands;
    }();
    return table;
}
