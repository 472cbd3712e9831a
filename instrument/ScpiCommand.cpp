// Counts a command's parameters once, for every row of the table, before its handler runs.
#include "instrument/ScpiCommand.h"

namespace {

std::string_view WithoutQueryMark(std::string_view header) {
    if (header.ends_with('?')) {
        header.remove_suffix(1);
    }
    return header;
}

} // namespace

// The question mark moves out of the pattern into query, so a setting and its query have equal
// headers and differ in this flag alone.
ScpiCommand::ScpiCommand(std::string_view pattern, ParameterCount count, CommandHandler run,
                         Outputs effect)
    : header(WithoutQueryMark(pattern)), query(pattern.ends_with('?')), parameters(count),
      handler(run), outputs(effect) {}

// Handlers rely on this count: one whose row has least = 1 may index parameters[0] without
// looking. Neither query nor outputs is consulted here.
ScpiError ScpiCommand::Run(CommandCall& call) const {
    const std::size_t given = call.parameters.size();
    if (given > parameters.most) {
        return {errorParameterNotAllowed,
                parameters.most == 0
                    ? "no parameters here"
                    : "at most " + std::to_string(parameters.most) + " parameters here"};
    }
    if (given < parameters.least) {
        return {errorMissingParameter, {}};
    }
    return handler(call);
}
