// A command's header as SCPI documents write it, "SOURce:VOLTage[:LEVel]", and what it matches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class HeaderMatch {
    No,
    Yes,
    // The mnemonics match, but one carries a numeric suffix other than 1.
    SuffixOutOfRange,
};

// A word as a client wrote it against a mnemonic such as "DIFFerential": its short form
// ("DIFF") or its long form, any case.
bool MatchesMnemonic(std::string_view written, std::string_view mnemonic);

// Written nodes in upper case without their numeric suffixes, read once for a whole table.
struct WrittenHeader {
    std::vector<std::string> letters;
    // A node carries a numeric suffix other than 1.
    bool suffixOutOfRange = false;
};
WrittenHeader ReadWrittenHeader(const std::vector<std::string>& nodes);

class HeaderPattern {
public:
    // Mnemonics in SCPI's notation: the upper-case letters are the short form, the whole word
    // the long form; a node in brackets may be left out. "*IDN" for a common command.
    explicit HeaderPattern(std::string_view pattern);

    // Nodes as a client wrote them, any case, each possibly with a numeric suffix ("SOUR1").
    HeaderMatch Match(const std::vector<std::string>& nodes) const;
    HeaderMatch Match(const WrittenHeader& header) const;
    const std::string& Text() const { return m_text; }

private:
    struct Node {
        std::string shortForm;
        std::string longForm;
        bool optional = false;
    };
    bool MatchFrom(const std::vector<std::string>& letters, std::size_t written,
                   std::size_t node) const;

    std::string m_text;
    std::vector<Node> m_nodes;
};
