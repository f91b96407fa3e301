// The simulator's line served on a TCP port, as a device server serves a
// serial line: raw bytes, or Telnet with the COM-PORT-OPTION (RFC 2217), whose
// line settings it takes and answers. One client at a time; while none is
// connected what the controller sends goes nowhere, as on an unplugged line.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

struct telnet_t;
union telnet_event_t;

class SimNetLine {
public:
    SimNetLine() = default;
    SimNetLine(const SimNetLine&) = delete;
    SimNetLine& operator=(const SimNetLine&) = delete;
    ~SimNetLine() { Close(); }

    // Listens on HOST:PORT ([::1]:PORT for IPv6). Returns an error text, empty
    // on success; Name() then gives the URL a client opens.
    std::string Listen(const std::string& hostPort, bool rfc2217);
    void Close();

    bool IsOpen() const { return listenFd_ >= 0; }
    // The descriptor to wait on: the client's, or the listening one.
    int Fd() const { return clientFd_ >= 0 ? clientFd_ : listenFd_; }
    const std::string& Name() const { return name_; }

    // Data bytes from the client; -1 with EAGAIN when there are none (a
    // client came or went, or only Telnet commands arrived). `event` is set to
    // what happened to the connection, if anything.
    ssize_t Read(char* buffer, std::size_t size, std::string& event);
    // Takes every byte; they go to the client if one is connected.
    ssize_t Write(const char* bytes, std::size_t size);

private:
    static void OnTelnet(telnet_t* telnet, telnet_event_t* event, void* self);
    void dropClient();
    void sendRaw(const char* bytes, std::size_t size);

    int listenFd_ = -1;
    int clientFd_ = -1;
    bool rfc2217_ = false;
    telnet_t* telnet_ = nullptr;
    std::string name_;
    std::string data_; // decoded data bytes for Read
};
