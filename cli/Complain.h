// The command-line program's one way to tell the user what went wrong.
#pragma once

#include <string_view>

// Writes "zentavo-cli: TEXT" and a newline to standard error, in one write, TEXT escaped as
// every message is (zentavo::EscapedText).
void Complain(std::string_view text);
