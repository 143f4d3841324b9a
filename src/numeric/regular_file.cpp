#include "numeric/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ulvex::native {
namespace {

// Closes the identifying descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

OpenedFile open_regular_file(const std::string& path, std::ios::openmode mode) {
    OpenedFile out;
    mode |= std::ios::in;
    int fd;
    do {
        fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const Descriptor guard{fd};
    struct stat info{};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        out.status = FileOpenStatus::missing;
        return out;
    }
    if (S_ISDIR(info.st_mode)) {
        out.stream.open(path, mode);
        out.status = out.stream.is_open() ? FileOpenStatus::directory : FileOpenStatus::missing;
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.status = FileOpenStatus::not_regular;
        return out;
    }
    // /proc/self/fd/N re-opens the very file the descriptor identifies. Without
    // /proc mounted, the path itself is opened (and a swap in between goes unseen).
    out.stream.open("/proc/self/fd/" + std::to_string(fd), mode);
    if (!out.stream.is_open()) {
        out.stream.clear();
        out.stream.open(path, mode);
    }
    out.status = out.stream.is_open() ? FileOpenStatus::opened : FileOpenStatus::missing;
    out.size_bytes = static_cast<std::int64_t>(info.st_size);
    return out;
}

}  // namespace ulvex::native
