// Trims and splits the texts of key = value settings at their blanks.
#include "common/Words.h"

#include <algorithm>

namespace zentavo {

// Cuts views out of the caller's text without copying, so the results last only as long as that
// text.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(configBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(configBlanks);
    // For " ab " first is 1 and last 2, so two characters stay.
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    while (true) {
        const auto first = text.find_first_not_of(configBlanks);
        if (first == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(first);
        // No blank follows a final word: min turns npos into the remaining size, which keeps
        // remove_prefix in range.
        const auto end = std::min(text.find_first_of(configBlanks), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

} // namespace zentavo
