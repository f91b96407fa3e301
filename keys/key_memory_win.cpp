// OS CORNER of the keys, Windows (see key_memory.h): the key's page is kept
// out of the page file; the process itself is left as it is.
#include "key_memory.h"

#include <windows.h>


namespace key_memory {

void ProtectProcess() {}

bool ProcessProtected() {
    return false;
}

namespace {
std::size_t PageSize() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}
} // namespace

void* LockedPage(std::size_t size) {
    const std::size_t page = PageSize();
    if (size > page) return nullptr;
    void* data = ::VirtualAlloc(nullptr, page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!data) return nullptr;
    ::VirtualLock(data, page); // refused beyond the working set: only swappable then
    return data;
}

void ReleaseLockedPage(void* page) {
    ::VirtualUnlock(page, PageSize());
    ::VirtualFree(page, 0, MEM_RELEASE);
}

} // namespace key_memory
