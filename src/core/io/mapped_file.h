#pragma once

// Large read-only files seen through the page cache instead of copied into memory.

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrova {

class MappedFile {
public:
    // The whole file at `path`, followed by at least `padding` readable zero bytes, or
    // nothing when it cannot be seen that way (missing, empty, not a regular file, its size
    // leaves too little room at the end of its last page, or mapping is not available here).
    // The caller then reads the file the ordinary way. Never throws.
    static std::optional<MappedFile> open(const QString& path, std::size_t padding);

    MappedFile(MappedFile&&) noexcept;
    MappedFile& operator=(MappedFile&&) noexcept;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

    // Runs `work`, which reads bytes(). Should the file shrink meanwhile (another program
    // truncating it), the pages behind its new end vanish and reading them would kill the
    // process; instead `work` is cut short at that point and false is returned. `work` must
    // own nothing that needs cleaning up when cut short. Exceptions from `work` pass through.
    bool read_guarded(const std::function<void()>& work) const;

private:
    MappedFile(const char* data, std::size_t size, std::size_t mapped) : data_(data), size_(size), mapped_(mapped) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

}  // namespace kestrova
