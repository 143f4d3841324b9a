// Opening a named file for reading only when it is a regular file.
//
// A FIFO blocks the open itself until a writer appears, and a character device
// (/dev/zero, /dev/urandom, a terminal) streams without end: neither can be a
// kernel, and both would hang or exhaust memory before any content check could
// refuse them. The file is identified once, without opening it for reading
// (O_PATH, so neither a FIFO nor a device sees an open), and the stream is
// opened through that same descriptor, so a path swapped between the check and
// the open cannot slip another file in.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace ulvex::native {

enum class FileOpenStatus {
    opened,       // a regular file, open for reading
    missing,      // the path names nothing that can be opened
    directory,    // a directory: the stream is opened as a plain open would, and every read fails
    not_regular,  // a FIFO, socket or device: nothing is opened
};

struct OpenedFile {
    std::ifstream stream;
    FileOpenStatus status = FileOpenStatus::missing;
    std::int64_t size_bytes = 0;  // of a regular file at the time it was opened
};

// Opens path (binary or text mode as given) when it names a regular file or a
// directory; the stream stays closed for the other statuses.
OpenedFile open_regular_file(const std::string& path, std::ios::openmode mode);

}  // namespace ulvex::native
