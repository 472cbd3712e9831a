// The addresses serve takes: --listen's numeric addresses and ports, --allow's networks.
#include "NamedRow.h"
#include "transports/AllowedNetwork.h"
#include "transports/SocketAddress.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ListenCase {
    std::string name;
    std::string text;
    // SocketAddressText of the result; empty when the text is refused.
    std::string expected;
};

class ListenAddresses : public testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddresses, ReadBackAsWritten) {
    const auto address = ParseSocketAddress(GetParam().text, 5025);
    if (GetParam().expected.empty()) {
        EXPECT_FALSE(address) << GetParam().text;
        return;
    }
    ASSERT_TRUE(address) << GetParam().text;
    EXPECT_EQ(
        SocketAddressText(reinterpret_cast<const sockaddr*>(&address->storage), address->length),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddresses,
    testing::Values(ListenCase{"Ipv4DefaultPort", "192.168.1.5", "192.168.1.5:5025"},
                    ListenCase{"Ipv4WithPort", "0.0.0.0:6000", "0.0.0.0:6000"},
                    ListenCase{"AnyFreePort", "127.0.0.1:0", "127.0.0.1:0"},
                    ListenCase{"Ipv6Bare", "::1", "[::1]:5025"},
                    ListenCase{"Ipv6InBrackets", "[::]:5026", "[::]:5026"},
                    ListenCase{"Ipv6BracketsNoPort", "[fd00::7]", "[fd00::7]:5025"},
                    ListenCase{"HostName", "localhost:5025", ""},
                    ListenCase{"PortTooLarge", "127.0.0.1:65536", ""},
                    ListenCase{"PortNotANumber", "127.0.0.1:scpi", ""},
                    ListenCase{"EmptyPort", "127.0.0.1:", ""},
                    ListenCase{"UnclosedBracket", "[::1:5025", ""},
                    ListenCase{"JunkAfterBracket", "[::1]x", ""}, ListenCase{"Empty", "", ""}),
    RowName());

struct AllowCase {
    std::string name;
    std::string network;
    std::string client;
    // Empty: the network is refused.
    std::optional<bool> allowed;
};

class AllowedNetworks : public testing::TestWithParam<AllowCase> {};

TEST_P(AllowedNetworks, MatchTheirClients) {
    const auto network = ParseAllowedNetwork(GetParam().network);
    if (!GetParam().allowed) {
        EXPECT_FALSE(network) << GetParam().network;
        return;
    }
    ASSERT_TRUE(network) << GetParam().network;
    const auto client = ParseSocketAddress(GetParam().client, 40000);
    ASSERT_TRUE(client);
    EXPECT_EQ(IsAllowed({*network}, reinterpret_cast<const sockaddr*>(&client->storage)),
              *GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, AllowedNetworks,
    testing::Values(AllowCase{"InsideIpv4", "192.168.1.0/24", "192.168.1.77", true},
                    AllowCase{"OutsideIpv4", "192.168.1.0/24", "192.168.2.1", false},
                    AllowCase{"OddPrefix", "10.0.0.0/13", "10.7.255.255", true},
                    AllowCase{"PastOddPrefix", "10.0.0.0/13", "10.8.0.0", false},
                    AllowCase{"OneHost", "10.0.0.7", "10.0.0.7", true},
                    AllowCase{"OtherHost", "10.0.0.7", "10.0.0.8", false},
                    AllowCase{"Everyone", "0.0.0.0/0", "203.0.113.9", true},
                    AllowCase{"MappedIpv4Client", "127.0.0.0/8", "::ffff:127.0.0.1", true},
                    AllowCase{"Ipv6Inside", "fd00::/8", "fd12:3456::1", true},
                    AllowCase{"Ipv6Outside", "fd00::/8", "fe80::1", false},
                    AllowCase{"Ipv4NetworkIpv6Client", "0.0.0.0/0", "::1", false},
                    AllowCase{"HostBitsSet", "192.168.1.7/24", "", std::nullopt},
                    AllowCase{"PrefixTooLong", "10.0.0.0/33", "", std::nullopt},
                    AllowCase{"Ipv6PrefixTooLong", "::1/129", "", std::nullopt},
                    AllowCase{"NoPrefix", "10.0.0.0/", "", std::nullopt},
                    AllowCase{"HostName", "localhost", "", std::nullopt}),
    RowName());

} // namespace
