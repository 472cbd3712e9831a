// Splits, converts and quotes the values of key = value settings.
#include "devicelib/config/ConfigValue.h"

#include <algorithm>
#include <cmath>

namespace zentavo {

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(configBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(configBlanks);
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
        const auto end = std::min(text.find_first_of(configBlanks), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::optional<double> FiniteNumber(std::string_view word) {
    const auto value = WholeNumber<double>(word);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace zentavo
