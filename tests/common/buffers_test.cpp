/*
 * Checks two buffer classes whose Allocate takes a size in bytes. One hands out zeroed memory with
 * a 32-bit use count stored right before the data, the other memory aligned to 128 bytes. Each
 * test reuses one buffer object over several sizes, so replacing an old block is covered too, and
 * ends with an empty buffer.
 */
#include "common/aligned_buffer.h"
#include "common/auto_pntr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Reads the count from the 4 bytes below the data pointer, so data must come from a successful
// Allocate. The memcpy avoids reading those bytes through a cast pointer.
std::int32_t UseCountBefore(const void* data)
{
    std::int32_t count;
    std::memcpy(&count, static_cast<const unsigned char*>(data) - sizeof count, sizeof count);
    return count;
}

TEST(AutoPntr, BlockIsZeroFilledAndCountedOnce)
{
    mevo::CAutoPntr<unsigned char> buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);

    // Size 0 still has to give a non-null pointer with a count of 1.
    for (LONG size : {0, 1, 4096, 100000}) {
        ASSERT_TRUE(buffer.Allocate(size)) << size;
        EXPECT_EQ(buffer.Size(), size);
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(UseCountBefore(buffer.Data()), 1);
        for (LONG i = 0; i < size; ++i) ASSERT_EQ(buffer.Data()[i], 0) << "byte " << i << " of " << size;
        // Dirty it, so the next allocation has to zero a fresh block.
        std::memset(buffer.Data(), 0xA5, static_cast<std::size_t>(size));
    }
    buffer.Release();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
    buffer.Release();  // releasing nothing is harmless
}

TEST(AutoPntr, FloatViewAndRefusedSize)
{
    mevo::CAutoPntr<float> samples;
    ASSERT_TRUE(samples.Allocate(16 * sizeof(float)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(samples.Data()) % alignof(float), 0u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(samples.Data()[i], 0.0f);

    // A refused size also drops the 64 bytes held before it.
    EXPECT_FALSE(samples.Allocate(-1));
    EXPECT_EQ(samples.Data(), nullptr);
    EXPECT_EQ(samples.Size(), 0);
}

TEST(AlignedBuffer, DataIsAlignedFor128BytesAtEverySize)
{
    mevo::CAlignedBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    for (LONG size = 0; size < 600; size += 37) {
        ASSERT_TRUE(buffer.Allocate(size)) << size;
        EXPECT_EQ(buffer.Size(), size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % 128, 0u) << size;
        // Every byte is usable (the sanitizer build catches an overrun).
        std::memset(buffer.Data(), 0x5A, static_cast<std::size_t>(size));
    }
    EXPECT_FALSE(buffer.Allocate(-5));
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
}

}  // namespace
