#include "core/io/prefault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using kestrova::Prefault;

// Prefaulting is a hint: whatever the buffer holds, written before, during or after, stays
// as written, up to its unaligned edges, and moving or dropping the hint changes nothing.
TEST(Prefault, NeverChangesWhatTheBufferHolds) {
    const std::size_t size = Prefault::MIN_BYTES * 2 + 12345;
    std::vector<unsigned char> buffer(size);
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::vector<unsigned char> expected = buffer;
    {
        Prefault a(buffer.data() + 3, size - 5);
        Prefault b(buffer.data() + 1, Prefault::MIN_BYTES + 1);
        a = std::move(b);
        Prefault c(std::move(a));
        for (std::size_t i = 0; i < size; i += 4099) buffer[i] = expected[i];  // writes meanwhile
    }
    EXPECT_EQ(buffer, expected);

    // A fresh allocation reads as it was written once the hint is done.
    const std::size_t fresh_size = Prefault::MIN_BYTES * 3;
    std::unique_ptr<char[]> fresh(new char[fresh_size]);
    Prefault hint(fresh.get(), fresh_size);
    std::memset(fresh.get(), 'k', fresh_size);
    hint = Prefault();
    for (std::size_t i = 0; i < fresh_size; i += 4096) ASSERT_EQ(fresh[i], 'k') << i;

    Prefault none(nullptr, 1 << 30);
    Prefault small(buffer.data(), 100);
}
