// The link's events in the words the tests compare: each kind of event under
// its type's name ("ControlProxod", "CardData", ...), and the status it
// carries.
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
    if (const auto* x = std::get_if<ControlProxod>(&e)) return x->OpenStatus;
    if (const auto* x = std::get_if<ControlReader>(&e)) return x->ReaderStatus;
    if (const auto* x = std::get_if<ControlSend>(&e)) return x->SendStatus;
    if (const auto* x = std::get_if<ControlTurniket>(&e)) return x->TurniketStatus;
    if (const auto* x = std::get_if<CardData>(&e)) return x->Card.ReadDataStatus;
    return -1;
}
