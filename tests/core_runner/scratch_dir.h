// A fresh folder under the system's temporary folder, removed with all it
// holds when the case ends. `name` may hold any Unicode (a Cyrillic name with
// a blank tests the path handling on Windows).
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class ScratchDir {
public:
    explicit ScratchDir(const std::u8string& name = u8"core-runner") {
        std::random_device random;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::u8string unique =
            name + u8"-" + Ascii(std::to_string(random()) + "-" + std::to_string(stamp));
        path_ = std::filesystem::temp_directory_path() / std::filesystem::path(unique);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    static std::u8string Ascii(const std::string& text) { return std::u8string(text.begin(), text.end()); }
    std::filesystem::path path_;
};
