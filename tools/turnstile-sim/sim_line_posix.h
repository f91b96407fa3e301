// The simulator's end of the serial line: a pseudo-terminal it creates, or a
// real serial port. POSIX only; the protocol logic never sees it.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

class SimLine {
public:
    SimLine() = default;
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;
    ~SimLine() { Close(); }

    // Opens a new pseudo-terminal when port is empty, else the serial port;
    // raw, 9600 baud, 8N1, no flow control, non-blocking. Returns an error text,
    // empty on success.
    std::string Open(const std::string& port);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The device a peer opens: the pseudo-terminal's slave, or the port name.
    const std::string& Path() const { return path_; }

    ssize_t Read(char* buffer, std::size_t size);
    ssize_t Write(const char* bytes, std::size_t size);

private:
    int fd_ = -1;
    // The simulator keeps the slave open itself, so that the master does not
    // report a hang-up each time the peer closes its end.
    int slaveFd_ = -1;
    std::string path_;
};

// Points link at target, replacing an older symlink at link (never a file that
// is not a symlink). Returns an error text, empty on success.
std::string PlaceLink(const std::string& link, const std::string& target);

// Removes link if it still points at target.
void RemoveLinkIfOurs(const std::string& link, const std::string& target);
