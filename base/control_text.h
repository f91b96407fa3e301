// Text from outside (a controller's answer, a trace, a device's name) made
// safe for a terminal and a log: a control character there can clear the
// screen, move the cursor or forge a line. C0 (below 0x20), DEL and C1
// (U+0080..U+009F, which an 8-bit terminal takes as ESC sequences) are
// replaced, and so is every byte that is not UTF-8 (a lone 0x9B is CSI to
// such a terminal). Everything else, Cyrillic included, stays as it is.
#pragma once

#include <string>
#include <string_view>

// Each of them as \xHH: the character's code (\x1B, \x9B), or the byte's for
// a byte that is not UTF-8. The C0 characters in `keep` stay ("\n\t").
std::string EscapeControls(std::string_view utf8, std::string_view keep = {});

// Each of them as `replacement`.
std::string ReplaceControls(std::string_view utf8, char replacement);
