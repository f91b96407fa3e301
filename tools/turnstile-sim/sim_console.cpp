/*
 * Turns operator command lines into calls on the simulated controller, its fault settings, its
 * boot loader and a soak run, and returns text to show. Execute splits each line into words, but
 * rereads the raw line for commands whose argument may hold blanks. Commands given with "after"
 * wait in a time-ordered multimap until Poll runs them, using their due time as the clock. The
 * constructor hooks the controller's end-of-image event, so autosave writes the image after each
 * SPE.
 */
#include "sim_console.h"

#include "hex_codec.h"
#include "sim_text.h"

#include <fstream>

namespace {
// This is the upper bound for every millisecond argument: one day, 86,400,000 ms.
constexpr std::int64_t kMaxDelayMs = 24LL * 3600 * 1000;

std::string Rest(std::string_view line, std::size_t words) {
    // The text after the first `words` words, blanks inside kept as typed.
    std::size_t i = 0;
    // Each pass skips the blanks before a word and then the word itself. For example, Rest("after
    // 500 report PXD1", 2) returns "report PXD1".
    for (std::size_t n = 0; n < words; ++n) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string rest(line.substr(i));
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    return rest;
}

std::optional<bool> OnOff(const std::vector<std::string>& w) {
    // Exactly one argument is required, and anything other than "on" or "off" is an error rather
    // than a default.
    if (w.size() != 2) return std::nullopt;
    if (w[1] == "on") return true;
    if (w[1] == "off") return false;
    return std::nullopt;
}

std::optional<std::int64_t> Millis(const std::vector<std::string>& w, std::size_t at) {
    if (w.size() <= at) return std::nullopt;
    // Accepts 0 up to kMaxDelayMs; a value that ParseNumber refuses against that limit gives
    // nullopt.
    const auto v = ParseNumber(w[at], kMaxDelayMs);
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<CardBadBlock> BadBlockByName(std::string_view name) {
    if (name == "d2") return CardBadBlock::D2;
    if (name == "d3") return CardBadBlock::D3;
    if (name == "d4a") return CardBadBlock::D4A;
    if (name == "d4b") return CardBadBlock::D4B;
    if (name == "d4c") return CardBadBlock::D4C;
    return std::nullopt;
}

std::optional<CardMark> MarkFromHex(std::string_view text) {
    // A mark must be exactly 10 characters. A non-hex character makes HexToBytes throw, which
    // becomes nullopt so that Card can name the bad word.
    if (text.size() != 10) return std::nullopt;
    try {
        const ByteString bytes = HexToBytes(text);
        CardMark mark{};
        for (std::size_t i = 0; i < mark.size(); ++i) mark[i] = static_cast<std::uint8_t>(bytes[i]);
        return mark;
    } catch (const ENotHexValue&) {
        return std::nullopt;
    }
}
} // namespace

SimConsole::SimConsole(SimController& sim) : sim_(sim), soak_(sim) {
    // The lambda keeps this console's address, so the console must outlive every SPE the
    // controller handles. It also replaces any earlier onImageEnd.
    sim_.onImageEnd = [this] {
        if (autosavePath_.empty()) return;
        // The save result reaches the operator only through onNotice, because no command is
        // running when SPE arrives.
        const std::string result = SaveImage(autosavePath_);
        if (onNotice) onNotice(result);
    };
}

std::string SimConsole::Echo(const std::vector<std::string>& w) {
    const std::string usage = "error: echo exact|off|drop N|change N|double N|noise N (N from 1)";
    SimEcho echo;
    // "exact" and "off" take no position. The other shapes need N from 1 to 1000, the 1-based byte
    // index within each echoed message.
    if (w.size() == 2 && (w[1] == "exact" || w[1] == "off")) {
        echo.shape = w[1] == "exact" ? SimEcho::Shape::Exact : SimEcho::Shape::Off;
    } else if (w.size() == 3) {
        const auto n = ParseNumber(w[2], 1000);
        if (!n || *n == 0) return usage;
        echo.at = static_cast<std::size_t>(*n);
        if (w[1] == "drop") echo.shape = SimEcho::Shape::Drop;
        else if (w[1] == "change") echo.shape = SimEcho::Shape::Change;
        else if (w[1] == "double") echo.shape = SimEcho::Shape::Double;
        else if (w[1] == "noise") echo.shape = SimEcho::Shape::Noise;
        else return usage;
    } else {
        return usage;
    }
    // The whole echo setting is replaced, so a new shape forgets the previous one.
    sim_.Faults().echo = echo;
    if (echo.shape == SimEcho::Shape::Off) return "echo off";
    return "echo " + w[1] + (w.size() == 3 ? " at byte " + w[2] : "");
}

std::string SimConsole::HelpText() {
    return "commands:\n"
           "  help                       this list\n"
           "  status                     what the controller has seen, settings and faults\n"
           "  card R NUM SHORT STATUS [MARK...] [sid=N] [count=N] [bad=d2|d3|d4a|d4b|d4c]\n"
           "                             present a card at reader R (1 or 2): card number NUM,\n"
           "                             short number SHORT, status byte STATUS, marks of 10 hex\n"
           "                             digits each (at most 13), SessionID byte, mark-count byte\n"
           "                             as sent, a data block sent with a wrong CRC-8\n"
           "  report TEXT                send TEXT as it stands (report PXD1)\n"
           "  raw HEX                    send bytes given in hex (raw 4F4B)\n"
           "  noise N                    send N pseudo-random bytes\n"
           "  version TEXT               three characters answered to AVR after V\n"
           "  mode C                     mode answered to ARM: 0 to 8 or A to D\n"
           "  passdelay MS               time from A10/A20/A15/A25 to its passage report\n"
           "  cardtimeout on|off         answer A15/A25 with NOT1/NOT2 instead of OPE1/OPE2\n"
           "  progdelay MS               time the loader takes to program a block\n"
           "faults (they touch answers only, not what you send yourself):\n"
           "  silent on|off              answer nothing\n"
           "  delay MS                   answer MS later\n"
           "  stray TEXT                 send TEXT in front of the next answer\n"
           "  corrupt [N]                spoil the last byte of the N-th next answer (1)\n"
"  echo exact|off             send back each message taken, ahead of its answer\n"
           "  echo drop|change|double|noise N\n"
           "                             ... with its N-th byte lost, changed, doubled, or a\n"
           "                             noise byte after it\n"
           "  refuse N ND|NW|NC          answer the N-th data block (or head, NC) of each\n"
           "                             loading, counted from 1, with ND, NW or NC\n"
           "  refuse off                 take every block again\n"
           "  drop [MS]                  close the line (after MS)\n"
           "  reopen [MS]                offer the line again (after MS)\n"
           "firmware:\n"
           "  autosave PATH|off          write the received image to PATH after each SPE\n"
           "  save PATH                  write the image received so far to PATH\n"
           "  restart                    leave the loader, as after a power cycle\n"
           "other:\n"
           "  key                        fingerprint of the last key written (the key stays secret)\n"
           "  after MS COMMAND           run COMMAND MS from now\n"
           "  quit                       end the simulator\n"
           "soak:\n"
           "  soak SECONDS [SEED]        send random reports and card dialogues back to back\n"
           "                             for SECONDS, one card in flight at a time, and print\n"
           "                             a summary line when the last answer is in\n"
           "  soak off                   stop sending\n"
           "  stats                      the soak's summary line so far";
}

std::string SimConsole::Execute(std::string_view line, std::int64_t nowMs) {
    const std::vector<std::string> w = SplitWords(line);
    // Blank lines and lines whose first word starts with # do nothing and print nothing.
    if (w.empty() || w[0][0] == '#') return "";
    const std::string& cmd = w[0];

    if (cmd == "help" || cmd == "?") return HelpText();
    if (cmd == "status") return sim_.StatusText();
    if (cmd == "quit" || cmd == "exit") {
        quit_ = true;
        return "bye";
    }
    if (cmd == "card") return Card(w, nowMs);
    if (cmd == "restart") {
        sim_.Restart();
        return "controller running its turnstile program";
    }
    if (cmd == "report") {
        // The raw line is used rather than the words, so blanks inside the text are sent as typed.
        const std::string text = Rest(line, 1);
        if (text.empty()) return "error: report TEXT";
        sim_.SendRaw(text, nowMs);
        return "";
    }
    if (cmd == "raw") {
        std::string text = Rest(line, 1);
        // Blanks between hex pairs are allowed: "raw 4F 4B" becomes "4F4B" and sends two bytes.
        std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
        if (text.empty() || text.size() % 2 != 0) return "error: raw HEX (pairs of hex digits)";
        try {
            const ByteString bytes = HexToBytes(text);
            sim_.SendRaw(bytes, nowMs);
            return "";
        } catch (const ENotHexValue&) {
            return "error: raw HEX: not hexadecimal";
        }
    }
    if (cmd == "noise") {
        const auto n = w.size() == 2 ? ParseNumber(w[1], 4096) : std::nullopt;
        // Zero bytes of noise is refused, as is more than 4096.
        if (!n || *n == 0) return "error: noise N (1 to 4096)";
        sim_.SendNoise(*n, nowMs);
        return "";
    }
    if (cmd == "version") {
        if (w.size() != 2 || !sim_.SetVersion(w[1])) return "error: version TEXT (three characters)";
        return "version V" + sim_.Version();
    }
    if (cmd == "mode") {
        if (w.size() != 2 || w[1].size() != 1 || !sim_.SetMode(w[1][0])) return "error: mode C (0 to 8, A to D)";
        return std::string("mode MOD") + sim_.Mode();
    }
    if (cmd == "passdelay" || cmd == "progdelay" || cmd == "delay") {
        // One handler sets three different delays. The command name chooses which one, and each
        // accepts 0 to one day.
        const auto ms = w.size() == 2 ? Millis(w, 1) : std::nullopt;
        if (!ms) return "error: " + cmd + " MS";
        if (cmd == "passdelay") sim_.SetPassageDelay(*ms);
        if (cmd == "progdelay") sim_.SetProgramDelay(*ms);
        if (cmd == "delay") sim_.Faults().delayMs = *ms;
        return cmd + " " + std::to_string(*ms) + " ms";
    }
    if (cmd == "cardtimeout" || cmd == "silent") {
        const auto on = OnOff(w);
        if (!on) return "error: " + cmd + " on|off";
        if (cmd == "cardtimeout") sim_.SetCardTimeout(*on);
        if (cmd == "silent") sim_.Faults().silent = *on;
        return cmd + (*on ? " on" : " off");
    }
    if (cmd == "stray") {
        const std::string text = Rest(line, 1);
        if (text.empty()) return "error: stray TEXT";
        // Stray text accumulates, so two stray commands before an answer put both texts in front
        // of it.
        sim_.Faults().stray += text;
        return "stray bytes before the next answer: " + ShowBytes(sim_.Faults().stray);
    }
    if (cmd == "corrupt") {
        // Without N, the next answer is spoilt; "corrupt 3" spoils the third answer from now.
        const auto n = w.size() == 1 ? std::optional<std::uint64_t>(1)
                       : w.size() == 2 ? ParseNumber(w[1], 1000000) : std::nullopt;
        if (!n || *n == 0) return "error: corrupt [N] (N from 1)";
        sim_.Faults().corruptIn = static_cast<int>(*n);
        return "corrupting answer " + std::to_string(*n) + " from now";
    }
    if (cmd == "echo") return Echo(w);
    if (cmd == "refuse") return Refuse(w);
    if (cmd == "drop" || cmd == "reopen") {
        // Without MS, the line action is queued for nowMs, so it goes out with the next due
        // actions.
        const auto ms = w.size() == 1 ? std::optional<std::int64_t>(0) : w.size() == 2 ? Millis(w, 1) : std::nullopt;
        if (!ms) return "error: " + cmd + " [MS]";
        if (cmd == "drop")
            sim_.DropLine(nowMs + *ms);
        else
            sim_.ReopenLine(nowMs + *ms);
        return "";
    }
    if (cmd == "autosave") {
        if (w.size() != 2) return "error: autosave PATH|off";
        // Exactly one word is required, so a path containing blanks is refused here, although save
        // accepts one.
        autosavePath_ = w[1] == "off" ? "" : Rest(line, 1);
        return autosavePath_.empty() ? "autosave off" : "image will be written to " + autosavePath_ + " after SPE";
    }
    if (cmd == "save") {
        const std::string path = Rest(line, 1);
        if (path.empty()) return "error: save PATH";
        return SaveImage(path);
    }
    if (cmd == "key") {
        const auto key = sim_.LastKey();
        if (!key) return "no key written yet";
        // Only the count and the fingerprint are shown, never the key bytes.
        return "key writes: " + std::to_string(sim_.KeyWrites()) + ", last key fingerprint " + KeyFingerprint(*key);
    }
    if (cmd == "soak") return StartSoak(w, nowMs);
    if (cmd == "stats") return soak_.Started() ? soak_.Summary(nowMs) : "no soak run yet";
    if (cmd == "after") {
        // The delay is measured from nowMs. For a command run by Poll that is its due time, so
        // nested "after" delays add up exactly.
        const auto ms = Millis(w, 1);
        const std::string command = Rest(line, 2);
        if (!ms || command.empty()) return "error: after MS COMMAND";
        // The multimap keeps commands due at the same time in the order they were given.
        later_.emplace(nowMs + *ms, command);
        return "";
    }
    return "error: unknown command '" + cmd + "' (help lists the commands)";
}

std::string SimConsole::Card(const std::vector<std::string>& w, std::int64_t nowMs) {
    const std::string usage =
        "error: card R NUM SHORT STATUS [MARK...] [sid=N] [count=N] [bad=d2|d3|d4a|d4b|d4c]";
    // The reader must be a single digit, and any of 0 to 9 is taken. NUM, SHORT and STATUS must
    // fit in 32, 16 and 8 bits.
    if (w.size() < 5 || w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '9') return usage;
    const auto number = ParseNumber(w[2], 0xFFFFFFFFu);
    const auto shortNumber = ParseNumber(w[3], 0xFFFF);
    const auto status = ParseNumber(w[4], 0xFF);
    if (!number || !shortNumber || !status) return usage;

    SimCard card;
    card.reader = w[1][0];
    card.number = static_cast<std::uint32_t>(*number);
    card.shortNumber = static_cast<std::uint16_t>(*shortNumber);
    card.status = static_cast<std::uint8_t>(*status);
    for (std::size_t i = 5; i < w.size(); ++i) {
        const std::string& word = w[i];
        // Options may appear in any order among the marks. sid= and count= share one parser and
        // are told apart by their first letter.
        if (word.rfind("sid=", 0) == 0 || word.rfind("count=", 0) == 0) {
            const auto v = ParseNumber(word.substr(word.find('=') + 1), 0xFF);
            if (!v) return usage;
            if (word[0] == 's')
                card.sessionId = static_cast<std::uint8_t>(*v);
            else
                card.markCountByte = static_cast<std::uint8_t>(*v);
        } else if (word.rfind("bad=", 0) == 0) {
            const auto bad = BadBlockByName(word.substr(4));
            if (!bad) return usage;
            card.badBlock = *bad;
        } else if (const auto mark = MarkFromHex(word)) {
            // A fourteenth mark is refused before anything is presented, so no partial card goes
            // out.
            if (card.marks.size() == kMaxCardMarks) return "error: a card holds at most 13 marks";
            card.marks.push_back(*mark);
        } else {
            return "error: '" + word + "' is not a mark of 10 hex digits nor sid=, count=, bad=";
        }
    }
    // Nothing is printed here; PresentCard logs the card itself when it schedules the frames.
    sim_.PresentCard(card, nowMs);
    return "";
}

std::string SimConsole::StartSoak(const std::vector<std::string>& w, std::int64_t nowMs) {
    if (w.size() == 2 && w[1] == "off") {
        if (!soak_.Started()) return "no soak run yet";
        soak_.Stop(nowMs);
        return "soak stopped";
    }
    // SECONDS runs from 1 to a week (604,800). SEED defaults to 1 and must fit in 32 bits.
    const auto seconds = w.size() >= 2 && w.size() <= 3 ? ParseNumber(w[1], 7 * 24 * 3600) : std::nullopt;
    const auto seed = w.size() == 3 ? ParseNumber(w[2], 0xFFFFFFFFu) : std::optional<std::uint64_t>(1);
    if (!seconds || *seconds == 0 || !seed) return "error: soak SECONDS [SEED] or soak off";
    soak_.Start(nowMs, static_cast<std::int64_t>(*seconds) * 1000, static_cast<std::uint32_t>(*seed));
    return "soak for " + std::to_string(*seconds) + " s, seed " + std::to_string(*seed);
}

std::string SimConsole::Refuse(const std::vector<std::string>& w) {
    if (w.size() == 2 && w[1] == "off") {
        sim_.Loader().ClearRefusals();
        return "refusals cleared";
    }
    // N is parsed only when there are exactly three words, which also makes sure w[2] exists
    // below.
    const auto n = w.size() == 3 ? ParseNumber(w[1], 256) : std::nullopt;
    if (!n || *n == 0) return "error: refuse N ND|NW|NC (N from 1) or refuse off";
    BlockRefusal how;
    if (w[2] == "ND")
        how = BlockRefusal::ND;
    else if (w[2] == "NW")
        how = BlockRefusal::NW;
    else if (w[2] == "NC")
        how = BlockRefusal::NC;
    else
        return "error: refuse N ND|NW|NC";
    // Setting the same N again overwrites it. ND and NW for one N replace each other, because both
    // are keyed as a data block.
    sim_.Loader().Refuse(static_cast<int>(*n), how);
    return "refusals: " + sim_.Loader().RefusalsText();
}

std::string SimConsole::SaveImage(const std::string& path) {
    // The file is truncated first, so with no blocks programmed it ends up empty. A failed open
    // leaves the stream failing, and the check after close reports it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = sim_.Loader().ImageText();
    out << text;
    out.close();
    if (!out) return "error: cannot write the image to " + path;
    return "image of " + std::to_string(sim_.Loader().Lines().size()) + " blocks written to " + path;
}

std::vector<std::string> SimConsole::Poll(std::int64_t nowMs) {
    std::vector<std::string> replies;
    while (!later_.empty() && later_.begin()->first <= nowMs) {
        // The entry is copied out before it is erased, because Execute may add new entries to
        // later_.
        const auto [due, command] = *later_.begin();
        later_.erase(later_.begin());
        // The command runs with its due time as the clock, so delays it sets count from when it
        // was meant to run. Entries it adds that are already due run in this same loop.
        std::string reply = Execute(command, due);
        if (!reply.empty()) replies.push_back(std::move(reply));
    }
    return replies;
}

// Gives the time of the earliest delayed command, or nullopt when none is waiting.
std::optional<std::int64_t> SimConsole::NextDueMs() const {
    if (later_.empty()) return std::nullopt;
    return later_.begin()->first;
}
