// A command's header as SCPI documents write it, "SOURce:VOLTage[:LEVel]", and what it matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class HeaderMatch {
    No,
    Yes,
    // The mnemonics match, but a node carries a numeric suffix it does not take.
    SuffixOutOfRange,
};

// A word as a client wrote it against a mnemonic such as "DIFFerential": its short form
// ("DIFF") or its long form, any case.
bool MatchesMnemonic(std::string_view written, std::string_view mnemonic);

// Written nodes in upper case, each with its numeric suffix apart, read once for a whole table.
struct WrittenHeader {
    std::vector<std::string> letters;
    // The number after each node's letters ("SOUR2": 2), none where none was written.
    std::vector<std::optional<int>> suffixes;
};
WrittenHeader ReadWrittenHeader(const std::vector<std::string>& nodes);

class HeaderPattern {
public:
    // Mnemonics in SCPI's notation: the upper-case letters are the short form, the whole word
    // the long form; a node in brackets may be left out ("[SOURce:]VOLTage", SOURce as a
    // default node). A node takes the numeric suffix 1 alone, or those listed after it:
    // "SOURce[1|2]". "*IDN" for a common command.
    explicit HeaderPattern(std::string_view pattern);

    // Nodes as a client wrote them, any case, each possibly with a numeric suffix ("SOUR1").
    HeaderMatch Match(const std::vector<std::string>& nodes) const;
    HeaderMatch Match(const WrittenHeader& header) const;
    // The suffix written on the node that lists its suffixes ("SOUR2:VOLT": 2), none when
    // none was written there or the header does not match.
    std::optional<int> ListedSuffix(const WrittenHeader& header) const;
    const std::string& Text() const { return m_text; }

private:
    struct Node {
        std::string shortForm;
        std::string longForm;
        bool optional = false;
        // Empty: 1 alone, the suffix every node written without one has.
        std::vector<int> suffixes;
    };
    // How the written nodes met the pattern's, along the one way that matched.
    struct Fit {
        bool outOfRange = false;
        std::optional<int> listedSuffix;
    };
    bool MatchFrom(const WrittenHeader& header, std::size_t written, std::size_t node,
                   Fit& fit) const;

    std::string m_text;
    std::vector<Node> m_nodes;
};
