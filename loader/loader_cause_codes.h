// Why a loading stopped, as a stable code: the one table for the window's
// session file ("loading ended: broken off, line_lost") and turnstile-cli's
// flash record ("result": "line_lost"). Scripts and support read them; a code
// keeps its meaning once given.
#pragma once

#include "loader_events.h"
#include "port_failure_codes.h"

#include <string_view>

constexpr std::string_view LoaderCauseCode(LoaderCause cause) {
    switch (cause) {
    case LoaderCause::None: return "ok";
    case LoaderCause::BootLoaderSilent: return "boot_loader_silent";
    case LoaderCause::BootLoaderStopped: return "boot_loader_stopped";
    case LoaderCause::BlockRefused: return "block_refused";
    case LoaderCause::LineLost: return "line_lost";
    case LoaderCause::LineStalled: return "line_stalled";
    case LoaderCause::Interrupted: return "interrupted";
    case LoaderCause::NoImage: return "image_refused";
    case LoaderCause::PortNotOpened: return port_code::kFailed; // the reason is not kept
    }
    return "unknown";
}

// Which answer refused a block, as the session file adds it in brackets;
// empty for None.
constexpr std::string_view LoaderRefusalCode(LoaderRefusal refusal) {
    switch (refusal) {
    case LoaderRefusal::Head: return "head";
    case LoaderRefusal::Data: return "data";
    case LoaderRefusal::Write: return "programming";
    case LoaderRefusal::None: break;
    }
    return {};
}
