// Matches written headers against a command's pattern: long or short form, any case, optional
// nodes left out, and a numeric suffix only where it means the default, 1.
#include "instrument/HeaderPattern.h"

#include <cctype>

namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return upper;
}

std::string ShortForm(std::string_view mnemonic) {
    std::string shortForm;
    for (const char character : mnemonic) {
        if (std::isupper(static_cast<unsigned char>(character)) != 0 || character == '*') {
            shortForm += character;
        }
    }
    return shortForm;
}

} // namespace

bool MatchesMnemonic(std::string_view written, std::string_view mnemonic) {
    const std::string upper = Upper(written);
    return upper == ShortForm(mnemonic) || upper == Upper(mnemonic);
}

HeaderPattern::HeaderPattern(std::string_view pattern) : m_text(pattern) {
    bool optional = false;
    std::string word;
    const auto finish = [&] {
        if (word.empty()) {
            return;
        }
        Node node;
        node.shortForm = ShortForm(word);
        node.longForm = Upper(word);
        node.optional = optional;
        m_nodes.push_back(node);
        word.clear();
    };
    for (const char character : pattern) {
        if (character == '[') {
            finish();
            optional = true;
        } else if (character == ']') {
            finish();
            optional = false;
        } else if (character == ':') {
            finish();
        } else {
            word += character;
        }
    }
    finish();
}

WrittenHeader ReadWrittenHeader(const std::vector<std::string>& nodes) {
    WrittenHeader header;
    for (const auto& node : nodes) {
        std::size_t end = node.size();
        while (end > 0 && std::isdigit(static_cast<unsigned char>(node[end - 1])) != 0) {
            --end;
        }
        // 1 is the suffix of every node written without one.
        const std::string_view suffix = std::string_view(node).substr(end);
        const auto significant = suffix.find_first_not_of('0');
        if (!suffix.empty() &&
            (significant == std::string_view::npos || suffix.substr(significant) != "1")) {
            header.suffixOutOfRange = true;
        }
        header.letters.push_back(Upper(std::string_view(node).substr(0, end)));
    }
    return header;
}

HeaderMatch HeaderPattern::Match(const std::vector<std::string>& nodes) const {
    return Match(ReadWrittenHeader(nodes));
}

HeaderMatch HeaderPattern::Match(const WrittenHeader& header) const {
    if (!MatchFrom(header.letters, 0, 0)) {
        return HeaderMatch::No;
    }
    return header.suffixOutOfRange ? HeaderMatch::SuffixOutOfRange : HeaderMatch::Yes;
}

bool HeaderPattern::MatchFrom(const std::vector<std::string>& letters, std::size_t written,
                              std::size_t node) const {
    if (node == m_nodes.size()) {
        return written == letters.size();
    }
    if (m_nodes[node].optional && MatchFrom(letters, written, node + 1)) {
        return true;
    }
    return written < letters.size() &&
           (letters[written] == m_nodes[node].shortForm ||
            letters[written] == m_nodes[node].longForm) &&
           MatchFrom(letters, written + 1, node + 1);
}
