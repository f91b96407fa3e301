/*
 * Runs two libtelnet parsers over one stream. The main one, set up with kOptions, frames data and
 * subnegotiations and queues the bytes it must send in out_. A proxy-mode observer sees the raw
 * negotiation until the server decides on the COM-PORT-OPTION. Each outgoing call drives libtelnet
 * and then returns the queued bytes through TakeReplies. The results are kept as flags for the
 * line to read afterwards.
 */
#include "telnet_codec.h"

#include <libtelnet.h>

namespace {
// Binary both ways (else a CR would be followed by a NUL), no go-aheads, and
// the COM-PORT-OPTION on our side only.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
} // namespace

// A failed init of either parser sets failed_. With a null telnet_, the other methods encode and
// decode nothing.
TelnetComPortCodec::TelnetComPortCodec()
    : telnet_(telnet_init(kOptions, &TelnetComPortCodec::OnEvent, 0, this)),
      observer_(telnet_init(nullptr, &TelnetComPortCodec::OnObserved, TELNET_FLAG_PROXY, this)) {
    if (!telnet_ || !observer_) failed_ = true;
}

TelnetComPortCodec::~TelnetComPortCodec() {
    if (telnet_) telnet_free(telnet_);
    if (observer_) telnet_free(observer_);
}

void TelnetComPortCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetComPortCodec*>(self)->handle(event);
}

// Only the server's word on the COM-PORT-OPTION; the observer's data and
// answers go nowhere.
void TelnetComPortCodec::OnObserved(telnet_t*, telnet_event_t* event, void* self) {
    auto* codec = static_cast<TelnetComPortCodec*>(self);
    if ((event->type == TELNET_EV_DONT || event->type == TELNET_EV_WONT) &&
        event->neg.telopt == kComPortOption)
        codec->refused_ = true;
}

void TelnetComPortCodec::handle(telnet_event_t* event) {
    switch (event->type) {
    case TELNET_EV_DATA:
        if (data_) data_->append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        out_.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_DO:
        if (event->neg.telopt == kComPortOption) accepted_ = true;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event->sub.telopt == kComPortOption) {
            // Each parsed answer sets its command's bit. One that differs from what the opening
            // asked sets settingRefused_, and one that cannot be parsed is ignored.
            const auto answer = ParseComPortAnswer(std::string(event->sub.buffer, event->sub.size));
            if (answer) {
                answered_ |= AnswerBit(answer->command);
                if (!AnswerMatchesOpening(*answer)) settingRefused_ = true;
            }
        }
        break;
    case TELNET_EV_ERROR:
        failed_ = true;
        break;
    default:
        break;
    }
}

std::string TelnetComPortCodec::Start() {
    if (telnet_) {
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
    }
    return TakeReplies();
}

std::string TelnetComPortCodec::LineSettings() {
    if (telnet_)
        for (const ComPortSubnegotiation& sub : OpeningLineSettings())
            telnet_subnegotiation(telnet_, kComPortOption, sub.payload.data(), sub.payload.size());
    return TakeReplies();
}

std::string TelnetComPortCodec::LineCheck() {
    if (telnet_) {
        const ComPortSubnegotiation query = LineCheckQuery();
        telnet_subnegotiation(telnet_, kComPortOption, query.payload.data(), query.payload.size());
    }
    return TakeReplies();
}

std::string TelnetComPortCodec::Encode(const char* data, std::size_t count) {
    if (telnet_ && count > 0) telnet_send(telnet_, data, count);
    return TakeReplies();
}

void TelnetComPortCodec::Receive(const char* bytes, std::size_t count, std::string& data) {
    if (!telnet_ || count == 0) return;
    // The observer gets the same bytes only while the server has neither taken nor refused option
    // 44. Its events never touch data or out_.
    if (observer_ && !accepted_ && !refused_) telnet_recv(observer_, bytes, count);
    data_ = &data;
    // libtelnet takes a non-const buffer but does not change it.
    telnet_recv(telnet_, bytes, count);
    // Cleared so that no later data event can append to a caller's buffer that may no longer
    // exist.
    data_ = nullptr;
}

std::string TelnetComPortCodec::TakeReplies() {
    std::string taken;
    // Swapping hands over the queued bytes and leaves out_ empty, so each byte is returned only
    // once.
    taken.swap(out_);
    return taken;
}
