// Where the decrypted key may live. A key's bytes get a page of their own
// that a core dump leaves out and the system does not swap out, where it
// allows that; and from the first key on, the process cannot be dumped or
// attached to (as key agents do). key_memory.cpp holds what every system
// shares (the wipe, the heap fallback); key_memory_posix.cpp and
// key_memory_win.cpp, the keys' OS corner, are the only files of keys/ that
// call the operating system; the build takes the one for its system.
#pragma once

#include <cstddef>

namespace key_memory {

// Memory for key material: `size` zeroed bytes at `data`.
struct SecretBlock {
    void* data = nullptr;
    std::size_t size = 0;
    bool pageOfItsOwn = false; // false: plain heap memory (the system refused a page)
};

// At least `size` bytes (at most one page) for key material, zeroed, never
// null. Linux: an anonymous page of its own, MADV_DONTDUMP, mlock'ed when
// the memory limit allows; Windows: VirtualAlloc'ed and VirtualLock'ed.
// Calls ProtectProcess() first. Where the system refuses a page, plain heap
// memory: the key's other guards (its wipes) still hold.
SecretBlock AllocateSecret(std::size_t size);
// Wipes the bytes, unlocks and gives the memory back; empties the block. An
// empty block does nothing.
void FreeSecret(SecretBlock& block);

// From now until the process ends, no core dump and no debugger: Linux
// prctl(PR_SET_DUMPABLE, 0) and a core size limit of 0. It stays so when the
// key goes: copies may linger in registers and freed stack the wipes do not
// reach. Windows: nothing (a crash dump there is taken by the system's own
// reporting, which the program cannot refuse piecemeal).
void ProtectProcess();

// Tests only: whether ProtectProcess() has taken effect (Linux: the process
// is not dumpable); false where the system has nothing of the kind.
bool ProcessProtected();

// The OS corner's part of AllocateSecret and FreeSecret. LockedPage: a page
// of its own for `size` bytes, zeroed, kept out of dumps and locked where the
// system allows; null when `size` exceeds a page or the system refuses.
// ReleaseLockedPage: unlocks and gives back such a page (already wiped).
void* LockedPage(std::size_t size);
void ReleaseLockedPage(void* page);

} // namespace key_memory
