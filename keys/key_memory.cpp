// The key's memory as every system has it: a locked page from the OS corner,
// or plain heap memory where the system refuses one; wiped before it goes.
#include "key_memory.h"

#include "wipe.h"

#include <cstdlib>
#include <new>

namespace key_memory {

SecretBlock AllocateSecret(std::size_t size) {
    ProtectProcess();
    SecretBlock block;
    block.size = size;
    block.data = LockedPage(size);
    block.pageOfItsOwn = block.data != nullptr;
    if (!block.data) {
        block.data = std::calloc(size ? size : 1, 1);
        if (!block.data) throw std::bad_alloc();
    }
    return block;
}

void FreeSecret(SecretBlock& block) {
    if (!block.data) return;
    WipeBytes(block.data, block.size);
    if (block.pageOfItsOwn)
        ReleaseLockedPage(block.data);
    else
        std::free(block.data);
    block = SecretBlock{};
}

} // namespace key_memory
