// Which listening addresses are announced: a loopback one would send LAN clients nowhere.
#include "transports/MdnsAnnouncer.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* name;
    const char* address;
    bool announced;
};

class AnnounceableTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AnnounceableTest, OnlyAddressesBeyondLoopback) {
    // The port is the same in each row, so only the address decides the outcome. The ASSERT below
    // ends the test before an address that failed to parse is dereferenced.
    const auto address = ParseSocketAddress(GetParam().address, 5025);
    ASSERT_TRUE(address) << GetParam().address;
    EXPECT_EQ(IsAnnounceable(*address), GetParam().announced);
}

INSTANTIATE_TEST_SUITE_P(Addresses, AnnounceableTest,
                         testing::Values(AddressCase{"Loopback", "127.0.0.1", false},
                                         AddressCase{"AnyLoopback", "127.1.2.3", false},
                                         AddressCase{"Ipv6Loopback", "::1", false},
                                         AddressCase{"MappedLoopback", "::ffff:127.0.0.1", false},
                                         AddressCase{"Lan", "192.0.2.1", true},
                                         AddressCase{"EveryIpv4", "0.0.0.0", true},
                                         AddressCase{"EveryIpv6", "::", true},
                                         AddressCase{"LinkLocal", "fe80::1", true}),
                         RowName());

// A default-constructed address must be refused like loopback, not taken for a wildcard.
TEST(AnnounceableTest, NothingBoundIsNotAnnounced) {
    EXPECT_FALSE(IsAnnounceable(SocketAddress{}));
}

} // namespace
