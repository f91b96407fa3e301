// What a device server says when it turns a client away ("Port already in
// use"), made fit to show: its words come from the network, so control
// characters (line ends, terminal escapes) go and the length is bounded.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kShownServerTextMax = 80;

// Printable ASCII as it stands; every run of blanks and control characters
// one blank, trimmed at both ends; any other byte "?"; at most
// kShownServerTextMax characters, "..." at the end of a text cut short.
std::string ShownServerText(const std::string& bytes);
