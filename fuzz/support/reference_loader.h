// A second, plain reading of the boot-loader dialogue: the receive buffer, the
// answers compared in their documented order, and what each one sends, logs
// and shows. fuzz_loader_dialogue runs it beside LoaderDialogue and requires
// the same writes, log lines and label colours after every step.
#pragma once

#include "check_codes.h"
#include "firmware_image.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

struct LoaderEffects {
    std::vector<std::string> writes; // one entry per write, as put on the line
    std::vector<std::string> log;
    std::vector<std::string> colours; // "green" / "yellow"
    int readyHooks = 0;               // "SPM" taken: the start repeat stops, "Прошить" goes disabled
    int watchdogRestarts = 0;
    bool leave = false; // the step leaves the received-characters handler
};

class ReferenceLoader {
public:
    ReferenceLoader(const FirmwareImage& image, int count) : image_(image), count_(count) {}

    LoaderEffects Start() {
        LoaderEffects fx;
        buf_.clear();
        fx.writes.push_back("ASP");
        return fx;
    }

    LoaderEffects Tick(bool portOpen) {
        LoaderEffects fx;
        buf_.clear();
        if (portOpen) fx.writes.push_back("ASP");
        return fx;
    }

    LoaderEffects Char(std::optional<char> ch) {
        LoaderEffects fx;
        if (ch) buf_ += *ch;
        fx.watchdogRestarts = 1;
        if (buf_ == "SPM") {
            fx.readyHooks = 1;
            buf_.clear();
            if (index_ < count_) SendHead(fx);
            fx.leave = true;
            return fx;
        }
        if (buf_ == "APL") {
            buf_.clear();
            fx.colours.push_back("green");
            fx.leave = true;
            return fx;
        }
        if (buf_ == "NC") {
            buf_.clear();
            fx.log.push_back("Wrong CRC Gamm!!");
        } else if (buf_ == "OK") {
            buf_.clear();
            if (!headSent_) return fx; // no block of this loading yet
            fx.writes.push_back("CR");
            fx.writes.push_back(Bytes(block_, 266, 2));
            fx.writes.push_back("D");
            fx.writes.push_back(Bytes(block_, 10, 256));
        } else if (buf_ == "ND") {
            buf_.clear();
            fx.log.push_back("Wrong CRC DATA!!");
        } else if (buf_ == "NW") {
            buf_.clear();
            fx.log.push_back("Error Programm Data!!");
        } else if (buf_ == "OW") {
            buf_.clear();
            ++index_;
            if (index_ >= count_) {
                finished_ = true;
                fx.log.push_back("Loading is finished!!!!");
                fx.writes.push_back("SPE");
                fx.leave = true;
                return fx;
            }
            fx.colours.push_back("yellow");
            const int percent = int(std::nearbyint(index_ * 100.0 / count_));
            fx.log.push_back("Loading is " + std::to_string(percent) + "%");
            SendHead(fx);
        }
        if (buf_.size() > 3) buf_.clear();
        return fx;
    }

    std::optional<std::string> WatchdogEnd() const {
        if (finished_) return std::nullopt;
        return "Загрузка прервана: подтверждено блоков " + std::to_string(index_) + " из " +
               std::to_string(count_);
    }

    const std::string& Buffer() const { return buf_; }
    int Index() const { return index_; }
    const BlockBytes& Block() const { return block_; }

private:
    static std::string Bytes(const BlockBytes& b, int from, int n) {
        return std::string(reinterpret_cast<const char*>(b.data()) + from, std::size_t(n));
    }

    void SendHead(LoaderEffects& fx) {
        for (int p = 0; p < kBlockBytes; ++p)
            block_[p] = image_.At(index_, p);
        std::string frame = Bytes(block_, 0, 10);
        const std::uint16_t crc = RefCrc16(block_.data(), 10);
        frame += char(crc & 0xFF);
        frame += char(crc >> 8);
        headSent_ = true;
        fx.writes.push_back("GA");
        fx.writes.push_back(frame);
    }

    const FirmwareImage& image_;
    int count_;
    int index_ = 0;
    bool finished_ = false;
    bool headSent_ = false;
    std::string buf_;
    BlockBytes block_{};
};

} // namespace fuzz
