/*
 * Filters a server's bytes in one pass, collapsing, trimming and bounding as it copies.
 */
#include "server_text.h"

std::string ShownServerText(const std::string& bytes) {
    std::string shown;
    bool blank = false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            // Only a blank after shown text is owed, so leading blanks vanish and trailing ones
            // are never written.
            blank = !shown.empty();
            continue;
        }
        if (blank) shown += ' ';
        blank = false;
        shown += byte < 0x7F ? c : '?';
        if (shown.size() > kShownServerTextMax) break;
    }
    // Text stops at 81 characters, so only text longer than 80 is cut to 77 plus "...".
    if (shown.size() > kShownServerTextMax) shown = shown.substr(0, kShownServerTextMax - 3) + "...";
    return shown;
}
