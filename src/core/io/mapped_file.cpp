#include "core/io/mapped_file.h"

#include <QFile>

#if defined(__unix__)
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrova {

#if defined(__unix__)

namespace {

// Where a guarded read jumps back to when its pages vanish; per thread, as the signal is
// delivered to the thread that touched the page.
thread_local sigjmp_buf* guard_jump = nullptr;
struct sigaction previous_bus_action;
std::once_flag bus_handler_installed;

void on_bus_error(int, siginfo_t*, void*) {
    if (guard_jump) siglongjmp(*guard_jump, 1);
    // Not a guarded read: put back what was there before and return, so the faulting
    // instruction runs again under the previous handling (by default, the end).
    sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void install_bus_handler() {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
}

}  // namespace

std::optional<MappedFile> MappedFile::open(const QString& path, std::size_t padding) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const std::size_t size = std::size_t(st.st_size);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Behind the end of a file its last page reads as zeros; a page after that would not be
    // readable at all, so the padding has to fit into the last page.
    const std::size_t tail = size % page;
    if (tail == 0 || page - tail < padding) {
        ::close(fd);
        return std::nullopt;
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const char*>(data), size, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<char*>(data_), mapped_);
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.mapped_ = 0;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), mapped_);
}

bool MappedFile::read_guarded(const std::function<void()>& work) const {
    std::call_once(bus_handler_installed, install_bus_handler);
    sigjmp_buf jump;
    sigjmp_buf* const outer = guard_jump;
    if (sigsetjmp(jump, 1) != 0) {
        guard_jump = outer;
        return false;
    }
    guard_jump = &jump;
    try {
        work();
    } catch (...) {
        guard_jump = outer;
        throw;
    }
    guard_jump = outer;
    return true;
}

#else

std::optional<MappedFile> MappedFile::open(const QString&, std::size_t) { return std::nullopt; }
MappedFile::MappedFile(MappedFile&&) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&&) noexcept = default;
MappedFile::~MappedFile() = default;
bool MappedFile::read_guarded(const std::function<void()>& work) const {
    work();
    return true;
}

#endif

}  // namespace kestrova
