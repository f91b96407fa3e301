// Reading a whole file as bytes, with a bound. Always in binary mode: on
// Windows a text-mode read ends at the first Ctrl-Z and turns CR LF into LF,
// and a key file may hold any byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>

enum class BinaryFileStatus { Ok, CannotOpen, CannotRead };

struct BinaryFileRead {
    BinaryFileStatus status = BinaryFileStatus::CannotOpen;
    // At most maxBytes bytes from the start; a caller that asks for one byte
    // more than it takes sees an oversized file without reading it whole.
    std::string bytes;
};

inline BinaryFileRead ReadBinaryFile(const std::filesystem::path& path, std::size_t maxBytes) {
    BinaryFileRead result;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return result;
    result.bytes.assign(maxBytes, '\0');
    file.read(result.bytes.data(), std::streamsize(maxBytes));
    result.bytes.resize(std::size_t(file.gcount()));
    result.status = file.bad() || (file.fail() && !file.eof()) ? BinaryFileStatus::CannotRead
                                                                : BinaryFileStatus::Ok;
    return result;
}
