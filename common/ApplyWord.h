// A setting that is one of a few words, and the list of them its message names.
#pragma once

#include "common/ConfigProblem.h"
#include "common/EscapedText.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentavo {

// "a", "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string_view>& words);

// One of a few words, each with its meaning: "KEY must be A, B or C, not 'value'" otherwise.
template <typename Meaning>
ConfigProblem ApplyWord(std::string_view key, std::string_view value,
                        std::initializer_list<std::pair<std::string_view, Meaning>> words,
                        Meaning& target) {
    std::vector<std::string_view> spellings;
    for (const auto& [word, meaning] : words) {
        if (value == word) {
            target = meaning;
            return std::nullopt;
        }
        spellings.push_back(word);
    }
    return std::string(key) + " must be " + Alternatives(spellings) + ", not " + Quoted(value);
}

} // namespace zentavo
