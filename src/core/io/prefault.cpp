#include "core/io/prefault.h"

#include <cstdint>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace kestrova {

void populate_pages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const long page_size = ::sysconf(_SC_PAGESIZE);
    if (!data || page_size <= 0) return;
    const auto page = std::uintptr_t(page_size);
    // Whole pages inside the buffer only: the pages at its edges may hold other data.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    // Populating maps pages as a write would, without writing: the contents stay as they
    // are. A kernel without it answers EINVAL, which is fine.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)data, (void)bytes;
#endif
}

Prefault::Prefault(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!data || bytes < MIN_BYTES) return;
    try {
        thread_ = std::thread([data, bytes] { populate_pages(data, bytes); });
    } catch (const std::system_error&) {
        // no thread to be had: the pages fault in as they are written
    }
#else
    (void)data, (void)bytes;
#endif
}

Prefault::~Prefault() {
    if (thread_.joinable()) thread_.join();
}

Prefault& Prefault::operator=(Prefault&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

}  // namespace kestrova
