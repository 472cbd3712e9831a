// The addresses serve takes: --listen's numeric addresses and ports, --allow's networks, and
// which clients a listener on [::] lets in.
#include "NamedRow.h"
#include "transports/AllowedNetwork.h"
#include "transports/IpAddress.h"
#include "transports/Listeners.h"
#include "transports/SocketAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// The result points into address, so it is valid only while that SocketAddress lives.
const sockaddr* AsSockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(&address.storage);
}

// A client's address in the family it is written in: ::ffff:127.0.0.1 stays an IPv6 address,
// as a client of a socket that takes both families arrives.
SocketAddress ClientAddress(const std::string& text) {
    const auto ip = ParseIpAddress(text);
    EXPECT_TRUE(ip) << text;
    SocketAddress address;
    // The family found by the parser decides the layout: 4 bytes go into a sockaddr_in, 16 into a
    // sockaddr_in6. They are copied as they stand, because both structures hold the address in
    // network order, which is also the order of ip->bytes. Text that does not parse fails the test
    // and fills in neither layout.
    if (ip && ip->family == AF_INET) {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address.storage);
        ipv4.sin_family = AF_INET;
        std::memcpy(&ipv4.sin_addr, ip->bytes.data(), 4);
        address.length = sizeof ipv4;
    } else if (ip) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address.storage);
        ipv6.sin6_family = AF_INET6;
        std::memcpy(&ipv6.sin6_addr, ip->bytes.data(), 16);
        address.length = sizeof ipv6;
    }
    return address;
}

// Addresses alone, without port, prefix or brackets: both options must take exactly the same.
struct AddressCase {
    std::string name;
    std::string text;
    bool accepted;
};

class BothOptions : public testing::TestWithParam<AddressCase> {};

// Each text goes through both parsers, so a form that only one of them takes fails its row. The
// 5025 is the port for a text that names none, as is the case for the accepted rows here.
TEST_P(BothOptions, TakeTheSameAddresses) {
    EXPECT_EQ(ParseSocketAddress(GetParam().text, 5025).has_value(), GetParam().accepted)
        << "--listen " << GetParam().text;
    EXPECT_EQ(ParseAllowedNetwork(GetParam().text).has_value(), GetParam().accepted)
        << "--allow " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BothOptions,
    testing::Values(
        AddressCase{"DottedQuad", "127.0.0.1", true}, AddressCase{"Unspecified", "0.0.0.0", true},
        AddressCase{"Ipv6Loopback", "::1", true},
        AddressCase{"Ipv6Full", "2001:db8:0:0:0:0:0:7", true},
        AddressCase{"Ipv6UpperCase", "FD00::7", true},
        AddressCase{"Ipv6WithDottedTail", "::ffff:192.0.2.1", true},
        AddressCase{"OnePart", "0", false}, AddressCase{"TwoParts", "127.1", false},
        AddressCase{"ThreeParts", "10.1.1", false}, AddressCase{"WholeNumber", "2130706433", false},
        AddressCase{"HexPart", "0x7f.1", false}, AddressCase{"HexQuad", "0x7f.0.0.1", false},
        AddressCase{"OctalLookingPart", "010.0.0.1", false},
        AddressCase{"PartTooLarge", "256.0.0.1", false},
        AddressCase{"FiveParts", "1.2.3.4.5", false}, AddressCase{"TrailingDot", "1.2.3.4.", false},
        AddressCase{"LeadingSpace", " 127.0.0.1", false},
        AddressCase{"TrailingSpace", "127.0.0.1 ", false},
        AddressCase{"JunkAfterNul", "127.0.0.1\0junk"s, false},
        AddressCase{"TwoDoubleColons", "fd00::1::2", false},
        AddressCase{"Ipv6TooManyGroups", "1:2:3:4:5:6:7:8:9", false},
        AddressCase{"HostName", "localhost", false}, AddressCase{"Empty", "", false}),
    RowName());

struct ListenCase {
    std::string name;
    std::string text;
    // SocketAddressText of the result; empty when the text is refused.
    std::string expected;
};

class ListenAddresses : public testing::TestWithParam<ListenCase> {};

// Parses the text and prints the result again, so address, port and zone are checked in one
// comparison. What comes back is the full form: a missing port appears as 5025, and an IPv6
// address gains brackets.
TEST_P(ListenAddresses, ReadBackAsWritten) {
    const auto address = ParseSocketAddress(GetParam().text, 5025);
    if (GetParam().expected.empty()) {
        EXPECT_FALSE(address) << GetParam().text;
        return;
    }
    // Stops the test here on a refusal, since the next line dereferences the optional.
    ASSERT_TRUE(address) << GetParam().text;
    EXPECT_EQ(SocketAddressText(AsSockaddr(*address), address->length), GetParam().expected);
}

// In a bare IPv6 address the colons belong to the address, so ::1 gets the default port and a port
// can only follow brackets. IPv4-mapped addresses come back as plain IPv4, and like IPv4 they take
// no zone. Port 65536 is one past the largest 16-bit value. The row with zone lo needs an
// interface of that name on the machine running the test.
INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddresses,
    testing::Values(
        ListenCase{"Ipv4DefaultPort", "192.168.1.5", "192.168.1.5:5025"},
        ListenCase{"Ipv4WithPort", "0.0.0.0:6000", "0.0.0.0:6000"},
        ListenCase{"AnyFreePort", "127.0.0.1:0", "127.0.0.1:0"},
        ListenCase{"Ipv6Bare", "::1", "[::1]:5025"},
        ListenCase{"Ipv6InBrackets", "[::]:5026", "[::]:5026"},
        ListenCase{"Ipv6BracketsNoPort", "[fd00::7]", "[fd00::7]:5025"},
        ListenCase{"Ipv6WithZone", "[fe80::1%lo]:5027", "[fe80::1%lo]:5027"},
        ListenCase{"MappedIsIpv4", "[::ffff:127.0.0.1]:5028", "127.0.0.1:5028"},
        ListenCase{"MappedBareIsIpv4", "::ffff:10.0.0.1", "10.0.0.1:5025"},
        ListenCase{"ShortZeroWithPort", "0:5025", ""},
        ListenCase{"TwoPartsWithPort", "127.1:5025", ""},
        ListenCase{"WholeNumberWithPort", "2130706433:5025", ""},
        ListenCase{"Ipv4InBrackets", "[127.0.0.1]:5025", ""},
        ListenCase{"ZoneOnIpv4", "127.0.0.1%lo", ""},
        ListenCase{"ZoneOnMapped", "[::ffff:127.0.0.1%lo]", ""},
        ListenCase{"UnknownZone", "[fe80::1%no-such-interface]", ""},
        ListenCase{"EmptyZone", "[fe80::1%]", ""}, ListenCase{"HostName", "localhost:5025", ""},
        ListenCase{"PortTooLarge", "127.0.0.1:65536", ""},
        ListenCase{"PortNotANumber", "127.0.0.1:scpi", ""},
        ListenCase{"PortWithSign", "127.0.0.1:+5025", ""},
        ListenCase{"EmptyPort", "127.0.0.1:", ""},
        ListenCase{"EmptyPortAfterBracket", "[::1]:", ""}, ListenCase{"EmptyHost", ":5025", ""},
        ListenCase{"EmptyBrackets", "[]:5025", ""}, ListenCase{"UnclosedBracket", "[::1:5025", ""},
        ListenCase{"JunkAfterBracket", "[::1]x", ""}, ListenCase{"Empty", "", ""}),
    RowName());

struct AllowCase {
    std::string name;
    std::string network;
    // Left empty in rows whose network is refused: the test returns before it reads this.
    std::string client;
    // Empty: the network is refused.
    std::optional<bool> allowed;
};

class AllowedNetworks : public testing::TestWithParam<AllowCase> {};

// A row has three outcomes: no value means the network must not parse, while true and false say
// whether the client is let in by a list holding just that network.
TEST_P(AllowedNetworks, MatchTheirClients) {
    const auto network = ParseAllowedNetwork(GetParam().network);
    if (!GetParam().allowed) {
        EXPECT_FALSE(network) << GetParam().network;
        return;
    }
    ASSERT_TRUE(network) << GetParam().network;
    const SocketAddress client = ClientAddress(GetParam().client);
    EXPECT_EQ(IsAllowed({*network}, AsSockaddr(client)), *GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, AllowedNetworks,
    testing::Values(
        AllowCase{"InsideIpv4", "192.168.1.0/24", "192.168.1.77", true},
        AllowCase{"OutsideIpv4", "192.168.1.0/24", "192.168.2.1", false},
        AllowCase{"OddPrefix", "10.0.0.0/13", "10.7.255.255", true},
        AllowCase{"PastOddPrefix", "10.0.0.0/13", "10.8.0.0", false},
        AllowCase{"OneHost", "10.0.0.7", "10.0.0.7", true},
        AllowCase{"OtherHost", "10.0.0.7", "10.0.0.8", false},
        AllowCase{"FullIpv4Prefix", "10.0.0.7/32", "10.0.0.7", true},
        AllowCase{"FullIpv4PrefixNeighbour", "10.0.0.7/32", "10.0.0.6", false},
        AllowCase{"FullIpv6Prefix", "::1/128", "::1", true},
        AllowCase{"FullIpv6PrefixNeighbour", "::1/128", "::2", false},
        AllowCase{"Everyone", "0.0.0.0/0", "203.0.113.9", true},
        AllowCase{"Ipv6Inside", "fd00::/8", "fd12:3456::1", true},
        AllowCase{"Ipv6Outside", "fd00::/8", "fe80::1", false},
        AllowCase{"Ipv4NetworkIpv6Client", "0.0.0.0/0", "::1", false},
        AllowCase{"Ipv6NetworkIpv4Client", "fd00::/8", "10.0.0.1", false},
        // An IPv4 client of a socket that takes both families arrives as ::ffff:a.b.c.d.
        AllowCase{"MappedClientInIpv4Network", "127.0.0.0/8", "::ffff:127.0.0.1", true},
        AllowCase{"MappedClientOutsideIpv4Network", "127.0.0.0/8", "::ffff:10.0.0.1", false},
        AllowCase{"MappedClientOfIpv4Host", "127.0.0.1", "::ffff:127.0.0.1", true},
        AllowCase{"MappedHostIpv4Client", "::ffff:127.0.0.1", "127.0.0.1", true},
        AllowCase{"MappedHostMappedClient", "::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
        AllowCase{"MappedHostOtherClient", "::ffff:127.0.0.1", "127.0.0.2", false},
        AllowCase{"MappedNetworkIpv4Client", "::ffff:127.0.0.0/104", "127.200.0.1", true},
        AllowCase{"MappedNetworkIpv4Outsider", "::ffff:127.0.0.0/104", "128.0.0.1", false},
        AllowCase{"MappedNetworkIpv6Client", "::ffff:127.0.0.0/104", "::1", false},
        AllowCase{"EveryMappedAddress", "::ffff:0:0/96", "203.0.113.9", true},
        AllowCase{"EveryIpv6AddressHoldsIpv4", "::/0", "203.0.113.9", true},
        // ::a.b.c.d is the retired IPv4-compatible form, not the IPv4 client a.b.c.d.
        AllowCase{"CompatibleIsNotIpv4", "::127.0.0.1", "127.0.0.1", false},
        AllowCase{"HostBitsSet", "192.168.1.7/24", "", std::nullopt},
        AllowCase{"MappedHostBitsSet", "::ffff:127.0.0.1/95", "", std::nullopt},
        AllowCase{"PrefixTooLong", "10.0.0.0/33", "", std::nullopt},
        AllowCase{"Ipv6PrefixTooLong", "::1/129", "", std::nullopt},
        AllowCase{"NegativeZeroPrefix", "0.0.0.0/-0", "", std::nullopt},
        AllowCase{"PrefixWithSign", "10.0.0.0/+8", "", std::nullopt},
        AllowCase{"PrefixWithSpace", "10.0.0.0/ 8", "", std::nullopt},
        AllowCase{"TwoPrefixes", "10.0.0.0/8/8", "", std::nullopt},
        AllowCase{"NoPrefix", "10.0.0.0/", "", std::nullopt},
        AllowCase{"ShortFormNetwork", "10/8", "", std::nullopt},
        AllowCase{"Brackets", "[::1]/128", "", std::nullopt},
        AllowCase{"WithPort", "127.0.0.1:5025", "", std::nullopt},
        AllowCase{"WithZone", "fe80::1%lo", "", std::nullopt},
        AllowCase{"HostName", "localhost", "", std::nullopt}),
    RowName());

// The 96 bits of ::ffff: are taken off the prefix, 104 - 96 = 8, and the bytes move up so that the
// first one is the 10 of 10.0.0.0.
TEST(AllowedNetwork, MappedNetworkIsKeptAsIpv4) {
    const auto network = ParseAllowedNetwork("::ffff:10.0.0.0/104");
    ASSERT_TRUE(network);
    EXPECT_EQ(network->family, AF_INET);
    EXPECT_EQ(network->prefixLength, 8);
    EXPECT_EQ(network->bytes[0], 10);
}

struct FamiliesCase {
    std::string name;
    std::string address;
    // The other addresses listened on at the same time; only their family and port can change the
    // answer for address.
    std::vector<std::string> besideIt;
    IpFamilies expected;
};

class ListenerFamiliesOf : public testing::TestWithParam<FamiliesCase> {};

TEST_P(ListenerFamiliesOf, Address) {
    // Rows must hold addresses that parse, as the optionals are dereferenced unchecked. The list
    // includes the address under test itself, which must not count as its own neighbour.
    std::vector<SocketAddress> every{*ParseSocketAddress(GetParam().address, 5025)};
    for (const auto& text : GetParam().besideIt) {
        every.push_back(*ParseSocketAddress(text, 5025));
    }
    // front() is called after the loop because push_back may move the elements and would leave an
    // earlier reference dangling.
    EXPECT_EQ(ListenerFamilies(every.front(), every), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Listen, ListenerFamiliesOf,
    testing::Values(
        FamiliesCase{"AnyAlone", "[::]", {}, IpFamilies::Ipv4AndIpv6},
        FamiliesCase{
            "AnyBesideIpv4AnyOnItsPort", "[::]:6000", {"0.0.0.0:6000"}, IpFamilies::Ipv6Only},
        FamiliesCase{"AnyBesideIpv4HostOnItsPort", "[::]", {"127.0.0.1"}, IpFamilies::Ipv6Only},
        FamiliesCase{
            "AnyBesideIpv4OnOtherPort", "[::]:6000", {"0.0.0.0:6001"}, IpFamilies::Ipv4AndIpv6},
        FamiliesCase{"FreePortsNeverMeet", "[::]:0", {"0.0.0.0:0"}, IpFamilies::Ipv4AndIpv6},
        FamiliesCase{"Ipv6Host", "[::1]", {}, IpFamilies::Ipv6Only},
        FamiliesCase{"Ipv6HostBesideAny", "[fd00::7]", {"[::]:6000"}, IpFamilies::Ipv6Only}),
    RowName());

// A listener, and one client connected to it; the accepted side's peer is what serve sees.
class RealClient : public testing::Test {
protected:
    // Both descriptors belong to the fixture, so the listener stays open while the client
    // connects, and both close when the test's own fixture object is destroyed.
    OwnedDescriptor m_listener;
    OwnedDescriptor m_client;

    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. The
    // tests pass port 0 and learn the port chosen by the system from ListeningPort.
    void Listen(const std::string& text, IpFamilies families) {
        std::string problem;
        m_listener = OpenListener(*ParseSocketAddress(text, 0), problem, families);
        ASSERT_TRUE(m_listener.IsOpen()) << text << ": " << problem;
    }

    std::uint16_t ListeningPort() {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        EXPECT_EQ(getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        // The port is read through the structure that matches the listener's family, and converted
        // from network order.
        return ntohs(address.ss_family == AF_INET
                         ? reinterpret_cast<sockaddr_in&>(address).sin_port
                         : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }

    // 0 when connected, else the errno of connect.
    int ConnectFromIpv4Loopback() {
        // Assigning closes a client socket held from an earlier call.
        m_client = OwnedDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(ListeningPort());
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // errno is read only when connect has failed, and before another call can overwrite it.
        return connect(m_client.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server) == 0
                   ? 0
                   : errno;
    }

    // The connection is complete once connect returned: accept does not wait.
    SocketAddress AcceptedPeer() {
        SocketAddress peer;
        // accept4 reads the length as the room available and overwrites it with the size of the
        // peer's address, so it must be set beforehand.
        peer.length = sizeof peer.storage;
        // The accepted socket closes when this function returns; the tests need only the address
        // that was copied out.
        OwnedDescriptor accepted(accept4(m_listener.Get(),
                                         reinterpret_cast<sockaddr*>(&peer.storage), &peer.length,
                                         SOCK_CLOEXEC));
        EXPECT_TRUE(accepted.IsOpen()) << std::strerror(errno);
        return peer;
    }
};

TEST_F(RealClient, Ipv4ClientOfAnyIsMatchedAsIpv4) {
    Listen("[::]:0", IpFamilies::Ipv4AndIpv6);
    EXPECT_TRUE(TakesIpv4AndIpv6(m_listener.Get()));
    ASSERT_EQ(ConnectFromIpv4Loopback(), 0);
    const SocketAddress peer = AcceptedPeer();
    EXPECT_EQ(peer.storage.ss_family, AF_INET6);
    EXPECT_TRUE(IsAllowed({*ParseAllowedNetwork("127.0.0.1")}, AsSockaddr(peer)));
    EXPECT_TRUE(IsAllowed({*ParseAllowedNetwork("::ffff:127.0.0.1")}, AsSockaddr(peer)));
    EXPECT_FALSE(IsAllowed({*ParseAllowedNetwork("10.0.0.0/8"), *ParseAllowedNetwork("::1")},
                           AsSockaddr(peer)));
    // The printed form drops the ::ffff: part. Only the start is compared, because the system
    // picks the client's port.
    EXPECT_TRUE(SocketAddressText(AsSockaddr(peer), peer.length).starts_with("127.0.0.1:"))
        << SocketAddressText(AsSockaddr(peer), peer.length);
}

TEST_F(RealClient, Ipv4ClientMatchesMappedNetwork) {
    Listen("127.0.0.1:0", IpFamilies::Ipv6Only);
    EXPECT_FALSE(TakesIpv4AndIpv6(m_listener.Get()));
    ASSERT_EQ(ConnectFromIpv4Loopback(), 0);
    const SocketAddress peer = AcceptedPeer();
    EXPECT_EQ(peer.storage.ss_family, AF_INET);
    EXPECT_TRUE(IsAllowed({*ParseAllowedNetwork("::ffff:127.0.0.0/104")}, AsSockaddr(peer)));
    EXPECT_FALSE(IsAllowed({*ParseAllowedNetwork("::ffff:10.0.0.0/104")}, AsSockaddr(peer)));
}

TEST_F(RealClient, Ipv6OnlyAnyRefusesIpv4Clients) {
    Listen("[::]:0", IpFamilies::Ipv6Only);
    EXPECT_FALSE(TakesIpv4AndIpv6(m_listener.Get()));
    // An IPv6-only socket leaves the IPv4 side of its port without a listener, so connect itself
    // fails and there is no peer to accept.
    EXPECT_EQ(ConnectFromIpv4Loopback(), ECONNREFUSED);
}

} // namespace
