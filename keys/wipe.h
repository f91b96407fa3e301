// Overwrites key material before its memory is given back, through a volatile
// pointer so that the compiler does not drop the stores as dead.
#pragma once

#include <cstddef>
#include <string>

inline void WipeBytes(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// Wipes the whole capacity, not only the current length.
inline void WipeString(std::string& text) {
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}
