#pragma once

// Maps in the pages of a large fresh buffer on another thread, so that the first writes to
// it do not stop for the kernel page by page (a million items take hundreds of megabytes).
// Only a hint: where the system cannot do it, nothing happens, and the buffer's contents are
// never changed. The buffer must stay allocated while the object lives; it waits for the
// other thread when it goes.

#include <cstddef>
#include <thread>

namespace kestrova {

// Maps in the whole pages inside [data, data + bytes) as a write would, on this thread,
// without changing what they hold. Only a hint, like Prefault.
void populate_pages(void* data, std::size_t bytes);

class Prefault {
public:
    Prefault() = default;
    Prefault(void* data, std::size_t bytes);
    ~Prefault();
    Prefault(Prefault&& other) noexcept = default;
    Prefault& operator=(Prefault&& other) noexcept;
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;

    // Buffers smaller than this are left to the ordinary page faults.
    static constexpr std::size_t MIN_BYTES = std::size_t(8) << 20;

private:
    std::thread thread_;
};

}  // namespace kestrova
