// One scratch file per fuzz process, rewritten for every input and removed at
// exit. It lives in memory (/dev/shm) where there is one: rewriting a file on
// a disk file system can flush it to the disk on every close, which makes a
// run a hundred times slower.
#pragma once

#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

class TempFile {
public:
    explicit TempFile(const char* stem) {
        const char* dir = std::getenv("FUZZ_TMPDIR");
        if (dir == nullptr)
            dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        if (dir == nullptr) dir = std::getenv("TEMP"); // Windows, for the replay of the corpora
        if (dir == nullptr) dir = "/tmp";
        path_ = std::string(dir) + "/" + stem + "-XXXXXX";
        const int fd = mkstemp(path_.data());
        FUZZ_CHECK(fd >= 0, "cannot make a temporary file " + path_);
        close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }

    void Write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        FUZZ_CHECK(f != nullptr, "cannot write " + path_);
        const bool written = std::fwrite(data, 1, size, f) == size;
        FUZZ_CHECK(std::fclose(f) == 0 && written, "cannot write " + path_);
    }

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace fuzz
