// An owned descriptor is closed once, by its last owner, and never under a number reused since.
#include "transports/OwnedDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsOpenNumber(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

int OpenPipeReader(OwnedDescriptor& writer) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return -1;
    }
    writer = OwnedDescriptor(ends[1]);
    return ends[0];
}

TEST(OwnedDescriptor, MovedFromOwnerNeverClosesTheNumberAgain) {
    OwnedDescriptor writer;
    const int number = OpenPipeReader(writer);
    OwnedDescriptor first(number);
    {
        OwnedDescriptor second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(second.Get(), number);
    }
    EXPECT_FALSE(IsOpenNumber(number));
    // The number freed is taken by somebody else's descriptor, as accept takes it in serve;
    // the moved-from owner going must leave that one alone.
    const int reused = fcntl(writer.Get(), F_DUPFD_CLOEXEC, number);
    ASSERT_EQ(reused, number);
    first = OwnedDescriptor();
    EXPECT_TRUE(IsOpenNumber(reused));
    close(reused);
}

TEST(OwnedDescriptor, AssigningClosesTheOneHeldBefore) {
    OwnedDescriptor firstWriter;
    OwnedDescriptor secondWriter;
    const int firstNumber = OpenPipeReader(firstWriter);
    const int secondNumber = OpenPipeReader(secondWriter);
    OwnedDescriptor owner(firstNumber);
    owner = OwnedDescriptor(secondNumber);
    EXPECT_FALSE(IsOpenNumber(firstNumber));
    EXPECT_TRUE(IsOpenNumber(secondNumber));
    EXPECT_EQ(owner.Get(), secondNumber);
}

} // namespace
