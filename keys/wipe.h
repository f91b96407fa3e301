// Overwrites key material before its memory is given back, through a volatile
// pointer so that the compiler does not drop the stores as dead.
#pragma once

#include <cstddef>
#include <string>

namespace wipe_test {
// Tests only: told of every region just before (wiped false) and just after
// (wiped true) it is overwritten, so that a test can see which temporaries held
// a secret and that they hold zeros afterwards. The programs never set it.
inline void (*Observer)(const void* data, std::size_t size, bool wiped) = nullptr;
} // namespace wipe_test

inline void WipeBytes(void* data, std::size_t size) {
    if (wipe_test::Observer)
        wipe_test::Observer(data, size, false);
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
    if (wipe_test::Observer)
        wipe_test::Observer(data, size, true);
}

// Wipes the whole capacity, not only the current length.
inline void WipeString(std::string& text) {
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}
