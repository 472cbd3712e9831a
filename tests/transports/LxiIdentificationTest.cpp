// The identification XML and page: the identity's fields as *IDN? gives them, the resources, and
// values that must not break out of their element.
#include "transports/LxiIdentification.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text of the one element `name`, or "(missing)" / "(twice)".
std::string ElementText(const std::string& xml, const std::string& name) {
    // The closing bracket is part of the search, so an element written with attributes counts as
    // missing.
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const auto start = xml.find(open);
    if (start == std::string::npos) {
        return "(missing)";
    }
    // Searching on from start + 1 finds a second opening tag anywhere later, even inside the first
    // element's text.
    if (xml.find(open, start + 1) != std::string::npos) {
        return "(twice)";
    }
    const auto textStart = start + open.size();
    // The text comes back as written, with character references not resolved, so callers compare
    // against the escaped form.
    return xml.substr(textStart, xml.find(close, textStart) - textStart);
}

struct IdentityCase {
    const char* name;
    const char* identity;
    bool valid;
};

class ParseIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(ParseIdentityTest, TakesExactlyFourFields) {
    // Only whether parsing succeeds is checked here; XmlCarriesTheIdentityFieldByField follows the
    // values into the XML.
    EXPECT_EQ(ParseIdentity(GetParam().identity).has_value(), GetParam().valid);
}

// Fields are counted by their commas, so two commas in a row still make a field and the serial may
// be left blank. Three fields or five are refused rather than padded or cut.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseIdentityTest,
    testing::Values(IdentityCase{"Four", "Zentavo,ZentavoTest,sim-1-0,1.0.4.0", true},
                    IdentityCase{"EmptySerial", "Zentavo,ZentavoTest,,1.0.4.0", true},
                    IdentityCase{"Three", "Zentavo,ZentavoTest,1.0.4.0", false},
                    IdentityCase{"Five", "Zentavo,ZentavoTest,a,b,1.0.4.0", false},
                    IdentityCase{"Empty", "", false}),
    RowName());

TEST(LxiIdentificationTest, XmlCarriesTheIdentityFieldByField) {
    // The four values all differ, so a field written into the wrong element would show.
    const auto identity = ParseIdentity("Zentavo,ZentavoTest,BENCH-7,1.0.4.0");
    ASSERT_TRUE(identity);
    const std::string xml =
        LxiIdentificationXml(*identity, {"192.0.2.1", 8080, {SocketResource("192.0.2.1", 5025)}});
    EXPECT_EQ(ElementText(xml, "Manufacturer"), identity->manufacturer);
    EXPECT_EQ(ElementText(xml, "Model"), identity->model);
    EXPECT_EQ(ElementText(xml, "SerialNumber"), identity->serialNumber);
    EXPECT_EQ(ElementText(xml, "FirmwareRevision"), identity->firmwareRevision);
    EXPECT_EQ(ElementText(xml, "InstrumentAddressString"), "TCPIP::192.0.2.1::5025::SOCKET");
    EXPECT_EQ(ElementText(xml, "IdentificationURL"), "http://192.0.2.1:8080/lxi/identification");
    EXPECT_NE(
        xml.find("<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\""),
        std::string::npos);
}

TEST(LxiIdentificationTest, Ipv6HostsAreBracketedAndPort80IsLeftOut) {
    // The brackets keep the address's own colons apart from the double colons that separate the
    // parts of a resource string.
    EXPECT_EQ(SocketResource("fd00::5", 5025), "TCPIP::[fd00::5]::5025::SOCKET");
    // Port 80 is the default for http, so the homepage URL has no port. The empty resource list
    // must leave the address element out altogether, not write an empty one.
    const std::string xml = LxiIdentificationXml({"M", "N", "S", "F"}, {"fd00::5", 80, {}});
    EXPECT_EQ(ElementText(xml, "HomepageURL"), "http://[fd00::5]/");
    EXPECT_NE(xml.find("IPType=\"IPv6\""), std::string::npos);
    EXPECT_EQ(ElementText(xml, "InstrumentAddressString"), "(missing)")
        << "no SCPI socket reachable at this address";
}

struct InstrCase {
    const char* name;
    const char* host;
    bool registered;
    const char* resource;
};

class InstrResourceTest : public testing::TestWithParam<InstrCase> {};

// A client that asks the portmapper needs no port; one without it must be told the port.
TEST_P(InstrResourceTest, NamesThePortOnlyWithoutRpcbind) {
    // Each row passes port 4880, so its absence from a registered resource shows that it was left
    // out, not that it was never given.
    EXPECT_EQ(InstrResource(GetParam().host, 4880, GetParam().registered), GetParam().resource);
}

// A registered host gets the inst0 form; an unregistered one gets the port after a comma. For IPv6
// the comma follows the closing bracket, so the port can't be read as part of the address.
INSTANTIATE_TEST_SUITE_P(
    Hosts, InstrResourceTest,
    testing::Values(InstrCase{"Registered", "192.0.2.1", true, "TCPIP::192.0.2.1::inst0::INSTR"},
                    InstrCase{"NotRegistered", "192.0.2.1", false, "TCPIP::192.0.2.1,4880::INSTR"},
                    InstrCase{"RegisteredIpv6", "fd00::5", true, "TCPIP::[fd00::5]::inst0::INSTR"},
                    InstrCase{"NotRegisteredIpv6", "fd00::5", false,
                              "TCPIP::[fd00::5],4880::INSTR"}),
    RowName());

TEST(LxiIdentificationTest, EveryResourceIsListedInTheXmlAndOnThePage) {
    const PageLocation location{"192.0.2.1",
                                80,
                                {SocketResource("192.0.2.1", 5025),
                                 InstrResource("192.0.2.1", 4880, true)}};
    const std::string xml = LxiIdentificationXml({"M", "N", "S", "F"}, location);
    const std::string page = LxiWelcomePage({"M", "N", "S", "F"}, location, HeldState{});
    // Each resource must start further on than the one before, which checks the order as well as
    // the presence. The search runs up to the closing tag, so a resource that merely begins with
    // the same text doesn't match.
    std::size_t lastAt = 0;
    for (const auto& resource : location.resources) {
        const auto at = xml.find("<InstrumentAddressString>" + resource + "</");
        ASSERT_NE(at, std::string::npos) << resource << " in\n" << xml;
        EXPECT_GT(at, lastAt) << "in the order given";
        lastAt = at;
        EXPECT_NE(page.find("<th>VISA resource</th><td>" + resource + "</td>"), std::string::npos)
            << resource << " in\n" << page;
    }
}

// A serial from a card library from elsewhere, or a link-local host, must stay text.
TEST(LxiIdentificationTest, ValuesCannotAddMarkup) {
    // Between them the fields hold all five characters that XML reserves: ampersand, both angle
    // brackets, and the double and single quote.
    const IdentityFields hostile{"A&B", "<Model>", "\"x'", "1.0"};
    const std::string xml = LxiIdentificationXml(hostile, {"192.0.2.1", 80, {}});
    EXPECT_EQ(ElementText(xml, "Manufacturer"), "A&amp;B");
    // The model is spelled like its own opening tag on purpose. Left unescaped, it would be a
    // second such tag and ElementText would answer "(twice)".
    EXPECT_EQ(ElementText(xml, "Model"), "&lt;Model&gt;");
    EXPECT_EQ(ElementText(xml, "SerialNumber"), "&quot;x&apos;");
    const std::string page = LxiWelcomePage(hostile, {"192.0.2.1", 80, {}}, HeldState{});
    // The page must not hold the raw tag anywhere, while the next check makes sure the value was
    // escaped and not just dropped.
    EXPECT_EQ(page.find("<Model>"), std::string::npos);
    EXPECT_NE(page.find("&lt;Model&gt;"), std::string::npos);
}

TEST(LxiIdentificationTest, PageShowsTheHeldState) {
    HeldState state;
    // 1.5 and -0.25 are exact in binary, so the page can show them without rounding digits. The
    // four values differ, so none can stand in for another.
    state.output1Volts = 1.5;
    state.output2Volts = -0.25;
    state.portP0 = 17;
    state.portP1 = 42;
    state.readOnly = true;
    const std::string page =
        LxiWelcomePage({"Zentavo", "ZentavoTest", "BENCH-7", "1.0.4.0"},
                       {"127.0.0.1", 80, {SocketResource("127.0.0.1", 5025)}}, state);
    for (const char* shown : {"<td>1.5 V</td>", "<td>-0.25 V</td>", "<td>17</td>", "<td>42</td>",
                              "BENCH-7", "TCPIP::127.0.0.1::5025::SOCKET", "read-only"}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
}

// A read-only server on a card that can't read its outputs back knows none of them.
TEST(LxiIdentificationTest, PageSaysWhatIsNotKnown) {
    // Only output 2 is given a value. Output 1 and port P0 stay unset and must read "not known"
    // rather than 0, which would look like a real setting, while output 2 still shows its voltage:
    // each value is judged on its own.
    HeldState state;
    state.output2Volts = 0.5;
    const std::string page = LxiWelcomePage({"Zentavo", "ZentavoTest", "BENCH-7", "1.0.4.0"},
                                            {"127.0.0.1", 80, {}}, state);
    EXPECT_NE(page.find("<th>Output 1</th><td>not known</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>0.5 V</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<th>Port P0</th><td>not known</td>"), std::string::npos) << page;
}

} // namespace
