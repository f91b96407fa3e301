// OS CORNER of the keys, Windows (see key_memory.h): the key's page is kept
// out of the page file; the process itself is left as it is.
#include "key_memory.h"

#include "wipe.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace key_memory {

void ProtectProcess() {}

bool ProcessProtected() {
    return false;
}

SecretBlock AllocateSecret(std::size_t size) {
    ProtectProcess();
    SecretBlock block;
    block.size = size;
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    void* data = size <= info.dwPageSize
        ? ::VirtualAlloc(nullptr, info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
        : nullptr;
    if (!data) {
        block.data = std::calloc(size ? size : 1, 1);
        if (!block.data) throw std::bad_alloc();
        return block;
    }
    ::VirtualLock(data, info.dwPageSize); // refused beyond the working set: only swappable then
    block.data = data;
    block.pageOfItsOwn = true;
    return block;
}

void FreeSecret(SecretBlock& block) {
    if (!block.data) return;
    WipeBytes(block.data, block.size);
    if (block.pageOfItsOwn) {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        ::VirtualUnlock(block.data, info.dwPageSize);
        ::VirtualFree(block.data, 0, MEM_RELEASE);
    } else {
        std::free(block.data);
    }
    block = SecretBlock{};
}

} // namespace key_memory
