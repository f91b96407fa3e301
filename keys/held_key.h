// The decrypted MIFARE key as a program holds it: 12 upper-case hexadecimal
// digits, key byte 0 first. The one place the key is kept: the digits live
// in a page of their own that core dumps leave out and the system keeps from
// swap (key_memory.h), taken with the first digit; from then on the process
// cannot be dumped. It cannot be copied, a move leaves the source empty, and
// its digits are wiped when it goes. No widget's text ever holds them.
#pragma once

#include "key_memory.h"
#include "wipe.h"

#include <cstddef>
#include <string_view>

class HeldKey {
public:
    static constexpr std::size_t kDigits = 12;

    HeldKey() = default;
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    HeldKey(HeldKey&& other) noexcept { take(other); }
    HeldKey& operator=(HeldKey&& other) noexcept {
        if (this != &other) {
            Wipe();
            take(other);
        }
        return *this;
    }
    ~HeldKey() {
        Wipe();
        key_memory::FreeSecret(memory_);
    }

    // Takes the key's own memory now, before any digit of the key exists:
    // the process is protected from then on (key_memory.h).
    void Reserve() {
        if (!memory_.data) memory_ = key_memory::AllocateSecret(kDigits);
    }
    // Appends one digit; a 13th is dropped.
    void Append(char digit) {
        Reserve();
        if (size_ < kDigits)
            digits()[size_++] = digit;
    }
    std::string_view Text() const {
        return memory_.data ? std::string_view(static_cast<const char*>(memory_.data), size_) : std::string_view();
    }
    bool Empty() const { return size_ == 0; }
    // Where the digits are kept, for tests of the memory's protection; null
    // before the first digit.
    const void* Storage() const { return memory_.data; }

    void Wipe() {
        if (memory_.data) WipeBytes(memory_.data, kDigits);
        size_ = 0;
    }

private:
    char* digits() { return static_cast<char*>(memory_.data); }

    // The digits are copied into this key's own page and wiped where they
    // were: each holder keeps its page until it goes.
    void take(HeldKey& other) {
        if (other.size_ == 0) return;
        Reserve();
        for (std::size_t i = 0; i < other.size_; ++i) digits()[i] = other.digits()[i];
        size_ = other.size_;
        other.Wipe();
    }

    key_memory::SecretBlock memory_;
    std::size_t size_ = 0;
};
