// OS CORNER of the keys, Linux and the other POSIX systems (see key_memory.h).
#include "key_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace key_memory {
namespace {
std::size_t PageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? std::size_t(page) : 4096;
}
} // namespace

void ProtectProcess() {
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // A core written in spite of that (fs.suid_dumpable=2 dumps undumpable
    // processes for root) is cut to nothing.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

bool ProcessProtected() {
#if defined(__linux__)
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return false;
#endif
}

void* LockedPage(std::size_t size) {
    const std::size_t page = PageSize();
    if (size > page) return nullptr;
    void* data = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return nullptr;
#if defined(MADV_DONTDUMP)
    ::madvise(data, page, MADV_DONTDUMP);
#endif
    // Refused beyond RLIMIT_MEMLOCK: the key is still held, only swappable.
    ::mlock(data, page);
    return data;
}

void ReleaseLockedPage(void* page) {
    ::munlock(page, PageSize());
    ::munmap(page, PageSize());
}

} // namespace key_memory
