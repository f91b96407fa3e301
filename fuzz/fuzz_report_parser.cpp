// The controller's report stream: any bytes into ReportParser, one character
// step at a time, with failed reads and with handlers that answer the way the
// window does. A plain second reading (ReferenceLink) runs beside it; after
// every step both must agree on the events, statuses, buffer and card store.
//
// Input: byte 0 is the set-up, the rest the stream.
//   bit 0  Invers: 0 isInvers, 1 isNotInvers
//   bit 1  the handler empties the receive buffer on a card (as the grant does)
//   bit 2  it empties it on every other event too
//   bit 3  no handler is assigned (statuses are still stored)
//   bit 4  every third handler call throws after it has been recorded
// Stream: FE FE is the byte FE; FE followed by any other byte is one failed
// read (both bytes are used up); a last lone FE is a failed read too.
#include "fuzz_check.h"
#include "reference_link.h"
#include "report_parser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz::EventKind;
using fuzz::ExpectedEvent;
using fuzz::Hex;

constexpr unsigned char kEscape = 0xFE;

struct InjectedFailure {};

// A handler call as seen from outside. Poll is OnPollAnswered.
struct Call {
    enum Kind { Event, Poll } kind;
    ExpectedEvent event{EventKind::Proxod};
};

std::string Describe(const Call& c) {
    if (c.kind == Call::Poll) return "OnPollAnswered";
    const ExpectedEvent& e = c.event;
    switch (e.kind) {
    case EventKind::Proxod:
        return "ControlProxod(" + std::to_string(e.value) + ")";
    case EventKind::Reader:
        return "ControlReader(" + std::to_string(e.value) + ")";
    case EventKind::Send:
        return "ControlSend(" + std::to_string(e.value) + ")";
    case EventKind::Turniket:
        return "ControlTurniket(" + std::to_string(e.value) + ")";
    case EventKind::Version:
        return "ControlVersion(" + Hex(e.ver) + ")";
    case EventKind::Card: {
        const TCardDataArgs& a = e.card;
        return "CardData(rds " + std::to_string(a.ReadDataStatus) + ", id " + a.CardId +
               ", marks " + std::to_string(a.MarkCnt) + " [" + Hex(a.Marks) + "], session " +
               std::to_string(a.SessionID) + ", int id " + std::to_string(a.IntCardId) +
               ", status " + std::to_string(a.Status_Card) + ", error " +
               std::to_string(a.fDataError) + ")";
    }
    }
    return "?";
}

std::string Describe(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls)
        out += (out.empty() ? "" : ", ") + Describe(c);
    return "[" + out + "]";
}

bool SameCard(const TCardDataArgs& a, const TCardDataArgs& b) {
    return a.ReadDataStatus == b.ReadDataStatus && a.CardId == b.CardId && a.MarkCnt == b.MarkCnt &&
           a.SessionID == b.SessionID && a.Marks == b.Marks && a.IntCardId == b.IntCardId &&
           a.Status_Card == b.Status_Card && a.fDataError == b.fDataError &&
           a.DirectionDigit == b.DirectionDigit;
}

bool SameCall(const Call& a, const Call& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Call::Poll) return true;
    const ExpectedEvent& x = a.event;
    const ExpectedEvent& y = b.event;
    if (x.kind != y.kind) return false;
    switch (x.kind) {
    case EventKind::Version:
        return x.ver == y.ver;
    case EventKind::Card:
        return SameCard(x.card, y.card);
    default:
        return x.value == y.value;
    }
}

bool IsUpperHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::vector<std::optional<char>> SplitStream(const std::uint8_t* data, std::size_t size) {
    std::vector<std::optional<char>> steps;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != kEscape) {
            steps.push_back(char(data[i]));
        } else if (i + 1 < size && data[i + 1] == kEscape) {
            steps.push_back(char(kEscape));
            ++i;
        } else {
            steps.push_back(std::nullopt);
            ++i;
        }
    }
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(fuzz::CheckCodesMatchPublishedValues(), "reference CRC-8 is wrong");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t setup = data[0];
    const TInversStatus invers = (setup & 1) ? isNotInvers : isInvers;
    const bool cardHandlerClears = setup & 2;
    const bool otherHandlersClear = setup & 4;
    const bool noHandlers = setup & 8;
    const bool handlersThrow = setup & 16;

    // Each link has its own card store, starting as the ASCII digits.
    ReportParser parser;
    parser.Invers = invers;
    fuzz::ReferenceLink model(invers, parser.Cards().CardStore());
    std::vector<Call> calls;
    int callCount = 0;
    bool threw = false;

    // Records the call, empties the buffer if this handler does, and throws
    // every third call if asked to.
    auto handle = [&](Call call, bool clears) {
        calls.push_back(std::move(call));
        if (clears) parser.ClearRxBuffer();
        if (handlersThrow && ++callCount % 3 == 0) {
            threw = true;
            throw InjectedFailure{};
        }
    };
    auto event = [](EventKind kind, int value) {
        Call c{Call::Event};
        c.event = ExpectedEvent{kind, value};
        return c;
    };

    if (!noHandlers) {
        parser.OnEvent = [&](const LinkEvent& e) {
            if (const auto* passage = std::get_if<ControlProxod>(&e)) {
                const TOpenStatus s = passage->OpenStatus;
                FUZZ_CHECK(s >= osProxodInOk && s <= osProxodDirectOutNot,
                           "ControlProxod " + std::to_string(s));
                FUZZ_CHECK(parser.OpenStatus() == s, "OpenStatus not stored before the event");
                handle(event(EventKind::Proxod, s), otherHandlersClear);
            } else if (const auto* reader = std::get_if<ControlReader>(&e)) {
                const TReaderStatus s = reader->ReaderStatus;
                FUZZ_CHECK(s == rsReaderErrorIn || s == rsReaderErrorOut,
                           "ControlReader " + std::to_string(s));
                FUZZ_CHECK(parser.ReaderStatus() == s, "ReaderStatus not stored before the event");
                handle(event(EventKind::Reader, s), otherHandlersClear);
            } else if (const auto* send = std::get_if<ControlSend>(&e)) {
                const TSendStatus s = send->SendStatus;
                FUZZ_CHECK(s > ssUnknown && s < kSendStatusCount, "ControlSend " + std::to_string(s));
                FUZZ_CHECK(parser.SendStatus() == s, "SendStatus not stored before the event");
                handle(event(EventKind::Send, s), otherHandlersClear);
            } else if (const auto* poll = std::get_if<ControlTurniket>(&e)) {
                const TTurniketStatus s = poll->TurniketStatus;
                FUZZ_CHECK(s == tsOk, "ControlTurniket " + std::to_string(s));
                handle(event(EventKind::Turniket, s), otherHandlersClear);
            } else if (const auto* version = std::get_if<ControlVersion>(&e)) {
                const std::string& ver = version->Ver;
                FUZZ_CHECK(ver.size() == 3, "ControlVersion " + Hex(ver));
                Call c{Call::Event};
                c.event = ExpectedEvent{EventKind::Version};
                c.event.ver = ver;
                handle(std::move(c), otherHandlersClear);
            } else {
                const TCardDataArgs& a = std::get<CardData>(e).Card;
                const std::string facts =
                    Describe(Call{Call::Event, ExpectedEvent{EventKind::Card, 0, {}, a}});
                FUZZ_CHECK(a.ReadDataStatus <= rdsRxDataError && a.ReadDataStatus != rdsRxDataError,
                           facts);
                FUZZ_CHECK(parser.ReadDataStatus() == a.ReadDataStatus, facts);
                FUZZ_CHECK(a.MarkCnt >= 0 && a.MarkCnt <= 13, facts);
                FUZZ_CHECK(a.Marks.size() == 5 * std::size_t(a.MarkCnt), facts);
                FUZZ_CHECK(a.SessionID >= 0 && a.SessionID <= 255, facts);
                FUZZ_CHECK(a.IntCardId >= 0 && a.IntCardId <= 65535, facts);
                FUZZ_CHECK(a.Status_Card >= 0 && a.Status_Card <= 255, facts);
                FUZZ_CHECK(a.CardId.size() == 8 && IsUpperHex(a.CardId), facts);
                // The buffer is emptied before the card's event, so the grant's
                // answer may be followed at once by further characters.
                FUZZ_CHECK(parser.RxBuffer().empty(),
                           "buffer not empty in CardData: " + Hex(parser.RxBuffer()));
                handle(Call{Call::Event, ExpectedEvent{EventKind::Card, 0, {}, a}}, cardHandlerClears);
            }
        };
        parser.OnPollAnswered = [&] { handle(Call{Call::Poll}, false); };
    }

    const std::vector<std::optional<char>> steps = SplitStream(data + 1, size - 1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::optional<char> ch = steps[i];
        const std::string before = parser.RxBuffer();
        calls.clear();
        threw = false;

        std::vector<Call> expected;
        if (std::optional<ExpectedEvent> e = model.Step(ch); e && !noHandlers) {
            if (e->kind == EventKind::Turniket) expected.push_back(Call{Call::Poll});
            expected.push_back(Call{Call::Event, *e});
        }

        try {
            parser.Step(ch);
        } catch (const InjectedFailure&) {
            // The link lets a handler's exception end the notification.
        }

        auto facts = [&] {
            return "step " + std::to_string(i) + ", invers " + std::to_string(invers) +
                   ", character " + (ch ? Hex(std::string(1, *ch)) : std::string("(failed read)")) +
                   "\nbuffer before: " + Hex(before) +
                   "\nbuffer after:  " + Hex(parser.RxBuffer()) +
                   "\nexpected buffer: " + Hex(model.Buffer()) +
                   "\nexpected calls: " + Describe(expected) +
                   "\nactual calls:   " + Describe(calls);
        };

        FUZZ_CHECK(parser.RxBuffer().size() <= ReportParser::kMaxRxBuffer, facts());
        if (threw) {
            // The call that threw ends the step; what it reached must be in order.
            FUZZ_CHECK(calls.size() <= expected.size(), facts());
            for (std::size_t k = 0; k < calls.size(); ++k)
                FUZZ_CHECK(SameCall(calls[k], expected[k]), facts());
        } else {
            FUZZ_CHECK(calls.size() == expected.size(), facts());
            for (std::size_t k = 0; k < calls.size(); ++k)
                FUZZ_CHECK(SameCall(calls[k], expected[k]), facts());
        }
        FUZZ_CHECK(parser.RxBuffer() == model.Buffer(), facts());
        FUZZ_CHECK(parser.OpenStatus() == model.OpenStatus(), facts());
        FUZZ_CHECK(parser.SendStatus() == model.SendStatus(), facts());
        FUZZ_CHECK(parser.ReaderStatus() == model.ReaderStatus(), facts());
        FUZZ_CHECK(parser.ReadDataStatus() == model.ReadDataStatus(), facts());
        FUZZ_CHECK(parser.Cards().CardStage() == model.Stage(), facts());
        FUZZ_CHECK(parser.Cards().DataErrorFlag() == model.DataError(), facts());
        FUZZ_CHECK(parser.Cards().CardStore() == model.CardStore(),
                   facts() + "\nstore: " + Hex(parser.Cards().CardStore().data(), 67) +
                       "\nexpected store: " + Hex(model.CardStore().data(), 67));
    }
    return 0;
}
