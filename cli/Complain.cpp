// Messages on standard error, each line in one piece.
#include "cli/Complain.h"

#include "common/EscapedText.h"

#include <cstdio>
#include <string>

void Complain(std::string_view text) {
    // Whatever the message echoes (a subcommand, a path) shows as it is, not as a terminal would
    // act on it.
    std::string line = "zentavo-cli: ";
    line += zentavo::EscapedText(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
