/*
 * Runs one buffer type through sizes from a single byte to just over four mebibytes, checking
 * alignment, writability and what a move leaves behind.
 */
#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace mevo {
namespace {

TEST(LargeBuffer, HoldsItsCapacityHugePageAlignedFromTwoMebibytes)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // The sizes lie around the 2 MiB threshold: 262144 is below it, 2097152 exactly on it, and
    // 4194305 is no multiple of a huge page.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{4096}, std::size_t{256} << 10, kHugePage, (std::size_t{4} << 20) + 1}) {
        CLargeBuffer buffer(capacity);
        ASSERT_NE(buffer.Data(), nullptr) << capacity;
        EXPECT_EQ(buffer.Capacity(), capacity);
        if (capacity >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % kHugePage, 0u) << capacity;
        }
        std::memset(buffer.Data(), 0xA5, capacity);  // every byte is there to write
        CLargeBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.Data(), nullptr);
        ASSERT_EQ(moved.Capacity(), capacity);
        EXPECT_EQ(moved.Data()[capacity - 1], 0xA5);
        moved = CLargeBuffer();
        EXPECT_EQ(moved.Data(), nullptr);
    }
}

}  // namespace
}  // namespace mevo
