// The simulator's operator prompt: one text command per line, the same
// commands whether typed, piped in, or given on the command line.
#pragma once

#include "sim_controller.h"
#include "sim_soak.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SimConsole {
public:
    explicit SimConsole(SimController& sim);

    // Messages that come later than the command that caused them (the image
    // saved after "SPE").
    std::function<void(const std::string&)> onNotice;

    // Runs one command line at nowMs; returns the text to show ("" for none).
    std::string Execute(std::string_view line, std::int64_t nowMs);

    // Runs the commands put off with "after" whose time has come; returns
    // their replies.
    std::vector<std::string> Poll(std::int64_t nowMs);
    std::optional<std::int64_t> NextDueMs() const;

    bool QuitRequested() const { return quit_; }

    // The run started with "soak"; the line owner feeds it and counts for it.
    SimSoak& Soak() { return soak_; }

    static std::string HelpText();

private:
    std::string Card(const std::vector<std::string>& w, std::int64_t nowMs);
    std::string Refuse(const std::vector<std::string>& w);
    std::string Echo(const std::vector<std::string>& w);
    std::string SaveImage(const std::string& path);
    std::string StartSoak(const std::vector<std::string>& w, std::int64_t nowMs);

    SimController& sim_;
    SimSoak soak_;
    std::multimap<std::int64_t, std::string> later_; // due time -> command line
    std::string autosavePath_;
    bool quit_ = false;
};
