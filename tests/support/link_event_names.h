// The link's events in the words the tests compare: each kind of event under
// the name its handler had when every kind had a handler of its own
// ("ControlProxod", "CardData", ...), and the status it carries.
#pragma once

#include "link_event.h"

#include <iterator>
#include <variant>

inline const char* eventName(const LinkEvent& e) {
    static constexpr const char* kNames[] = {"ControlProxod",   "ControlReader",  "ControlSend",
                                             "ControlTurniket", "ControlVersion", "CardData"};
    static_assert(std::size(kNames) == std::variant_size_v<LinkEvent>);
    return kNames[e.index()];
}

// The status an event carries (a card's ReadDataStatus); -1 for a version.
inline int eventValue(const LinkEvent& e) {
    if (const auto* x = std::get_if<PassageEvent>(&e)) return x->OpenStatus;
    if (const auto* x = std::get_if<ReaderEvent>(&e)) return x->ReaderStatus;
    if (const auto* x = std::get_if<SendEvent>(&e)) return x->SendStatus;
    if (const auto* x = std::get_if<TurniketEvent>(&e)) return x->TurniketStatus;
    if (const auto* x = std::get_if<CardEvent>(&e)) return x->Card.ReadDataStatus;
    return -1;
}
