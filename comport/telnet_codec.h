// The Telnet side of an RFC 2217 line: the framing through libtelnet (data
// bytes 0xFF doubled out and undoubled in, option negotiation, subnegotiations
// however the reads split them) and the COM-PORT-OPTION on top. Plain C++: it
// is fed the socket's bytes and hands back data bytes and bytes to send.
#pragma once

#include "com_port_option.h"

#include <cstdint>
#include <memory>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetComPortCodec {
public:
    TelnetComPortCodec();
    ~TelnetComPortCodec();
    TelnetComPortCodec(const TelnetComPortCodec&) = delete;
    TelnetComPortCodec& operator=(const TelnetComPortCodec&) = delete;

    // The client's opening offers: binary both ways, suppress go-ahead, and
    // that we will speak the COM-PORT-OPTION. Returns the bytes to send.
    std::string Start();
    // The opening's line settings (OpeningLineSettings) as subnegotiations.
    std::string LineSettings();
    // The check of a quiet line (LineCheckQuery) as a subnegotiation.
    std::string LineCheck();
    // Data bytes as they go on the wire.
    std::string Encode(const char* data, std::size_t count);
    // Bytes from the wire: data bytes are appended to `data`; answers the
    // negotiation needs are kept for TakeReplies().
    void Receive(const char* bytes, std::size_t count, std::string& data);
    std::string TakeReplies();

    // The server took the COM-PORT-OPTION (DO 44).
    bool ComPortAccepted() const { return accepted_; }
    // The server refused it (DONT or WONT 44) and has not taken it.
    bool ComPortRefused() const { return refused_ && !accepted_; }
    // AnswerBit()s of the commands the server answered.
    std::uint32_t Answered() const { return answered_; }
    // A speed or framing answer other than what was asked.
    bool SettingRefused() const { return settingRefused_; }
    // The framing broke (libtelnet's error); the line cannot be trusted.
    bool Failed() const { return failed_; }

private:
    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    static void OnObserved(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t* event);

    telnet_t* telnet_ = nullptr;
    // libtelnet answers a refusal of an option we offered without telling
    // us; a second parser in its pass-through mode sees the negotiation as
    // it comes, until the server has decided on the COM-PORT-OPTION.
    telnet_t* observer_ = nullptr;
    std::string out_;        // bytes libtelnet asks to send
    std::string* data_ = nullptr; // where Receive puts data bytes
    bool accepted_ = false;
    bool refused_ = false;
    bool settingRefused_ = false;
    bool failed_ = false;
    std::uint32_t answered_ = 0;
};
