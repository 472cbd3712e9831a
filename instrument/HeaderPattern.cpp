// Matches written headers against a command's pattern: long or short form, any case, optional
// nodes left out, and a numeric suffix where it means the default, 1, or where the node lists it.
#include "instrument/HeaderPattern.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for a negative char, which
// a byte above 127 can be.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return upper;
}

// Keeps the capitals and '*': "DIFFerential" gives "DIFF". Without the '*' case "*IDN" would
// shorten to "IDN", and a client could leave the star out.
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

// Only the two whole forms count: for "DIFFerential", "diff" fits and "differ" does not.
bool MatchesMnemonic(std::string_view written, std::string_view mnemonic) {
    const std::string upper = Upper(written);
    return upper == ShortForm(mnemonic) || upper == Upper(mnemonic);
}

HeaderPattern::HeaderPattern(std::string_view pattern) : m_text(pattern) {
    bool optional = false;
    std::string word;
    // Closes the word gathered so far as a node. Separators can follow each other, as in
    // "[SOURce:]", where ':' has already closed the word when ']' comes, so an empty word adds
    // nothing.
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
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char character = pattern[i];
        // A '[' opens a suffix list only directly after letters and before a digit;
        // "VOLTage[:LEVel]" has ':' there and so opens an optional node.
        if (character == '[' && !word.empty() && i + 1 < pattern.size() &&
            std::isdigit(static_cast<unsigned char>(pattern[i + 1])) != 0) {
            // "SOURce[1|2]": the suffixes the node takes, right after its letters.
            finish();
            // Stops on the list's ']', which the outer loop then steps over. That bracket
            // therefore never clears optional for a node such as "[SOURce[1|2]:]".
            for (++i; i < pattern.size() && pattern[i] != ']'; ++i) {
                if (std::isdigit(static_cast<unsigned char>(pattern[i])) != 0) {
                    // A digit after '[' or '|' starts a new number, any other extends the last:
                    // "[1|12]" gives 1, then 1 * 10 + 2 = 12.
                    if (pattern[i - 1] == '[' || pattern[i - 1] == '|') {
                        m_nodes.back().suffixes.push_back(0);
                    }
                    m_nodes.back().suffixes.back() =
                        m_nodes.back().suffixes.back() * 10 + (pattern[i] - '0');
                }
            }
        } else if (character == '[') {
            finish();
            optional = true;
        } else if (character == ']') {
            // The node is closed before the flag falls, since finish reads optional as it stands
            // at that moment.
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

// Splits each node at its trailing digits: "sour2" becomes "SOUR" and 2, while digits further
// inside stay with the letters.
WrittenHeader ReadWrittenHeader(const std::vector<std::string>& nodes) {
    WrittenHeader header;
    for (const auto& node : nodes) {
        std::size_t end = node.size();
        while (end > 0 && std::isdigit(static_cast<unsigned char>(node[end - 1])) != 0) {
            --end;
        }
        std::optional<int> suffix;
        if (end < node.size()) {
            // Far past every suffix a node takes: kept as one that is out of range.
            constexpr int tooLarge = 1000000;
            int value = 0;
            for (std::size_t i = end; i < node.size(); ++i) {
                // Capped at every digit, so the product never passes 10,000,009 and a long run of
                // digits can't overflow int.
                value = std::min(value * 10 + (node[i] - '0'), tooLarge);
            }
            suffix = value;
        }
        header.letters.push_back(Upper(std::string_view(node).substr(0, end)));
        header.suffixes.push_back(suffix);
    }
    return header;
}

HeaderMatch HeaderPattern::Match(const std::vector<std::string>& nodes) const {
    return Match(ReadWrittenHeader(nodes));
}

HeaderMatch HeaderPattern::Match(const WrittenHeader& header) const {
    Fit fit;
    if (!MatchFrom(header, 0, 0, fit)) {
        return HeaderMatch::No;
    }
    return fit.outOfRange ? HeaderMatch::SuffixOutOfRange : HeaderMatch::Yes;
}

// An unlisted number is returned too: "SOUR3" against "SOURce[1|2]" gives 3, and only Match tells
// that it is out of range.
std::optional<int> HeaderPattern::ListedSuffix(const WrittenHeader& header) const {
    Fit fit;
    if (!MatchFrom(header, 0, 0, fit)) {
        return std::nullopt;
    }
    return fit.listedSuffix;
}

// Matches the rest of both sequences by recursion, trying first to leave an optional node out. For
// "[SOURce:]VOLTage", "VOLT" fits with SOURce skipped; "SOUR:VOLT" fails that way, then matches
// node by node.
bool HeaderPattern::MatchFrom(const WrittenHeader& header, std::size_t written, std::size_t node,
                              Fit& fit) const {
    const auto& letters = header.letters;
    if (node == m_nodes.size()) {
        return written == letters.size();
    }
    const Node& pattern = m_nodes[node];
    if (pattern.optional && MatchFrom(header, written, node + 1, fit)) {
        return true;
    }
    // The end test comes first, as it guards the indexing of letters after it.
    if (written == letters.size() ||
        (letters[written] != pattern.shortForm && letters[written] != pattern.longForm) ||
        !MatchFrom(header, written + 1, node + 1, fit)) {
        return false;
    }
    // Noted on the way back along the one way that matched, never on a way given up.
    if (const auto suffix = header.suffixes[written]) {
        const bool taken = pattern.suffixes.empty()
                               ? *suffix == 1
                               : std::find(pattern.suffixes.begin(), pattern.suffixes.end(),
                                           *suffix) != pattern.suffixes.end();
        // A suffix not taken doesn't undo the match; it is remembered, so Match can tell a wrong
        // number from an unknown header.
        fit.outOfRange = fit.outOfRange || !taken;
        if (!pattern.suffixes.empty()) {
            fit.listedSuffix = suffix;
        }
    }
    return true;
}
