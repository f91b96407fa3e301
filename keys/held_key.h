// The decrypted MIFARE key as the operator's window holds it: 12 upper-case
// hexadecimal digits, key byte 0 first. It cannot be copied, a move leaves the
// source empty, and its digits are wiped when it goes.
#pragma once

#include "wipe.h"

#include <array>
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
    ~HeldKey() { Wipe(); }

    // Appends one digit; a 13th is dropped.
    void Append(char digit) {
        if (size_ < kDigits)
            digits_[size_++] = digit;
    }
    std::string_view Text() const { return {digits_.data(), size_}; }
    bool Empty() const { return size_ == 0; }

    void Wipe() {
        WipeBytes(digits_.data(), digits_.size());
        size_ = 0;
    }

private:
    void take(HeldKey& other) {
        digits_ = other.digits_;
        size_ = other.size_;
        other.Wipe();
    }

    std::array<char, kDigits> digits_{};
    std::size_t size_ = 0;
};
