/*
 * Serves the line on a TCP socket. Listen binds and listens without blocking, and Read both
 * accepts the one client and pulls its bytes, so the caller only waits on Fd() and calls Read. In
 * raw mode received bytes go straight to the caller, and any that do not fit are kept in data_.
 * With RFC 2217, libtelnet decodes the bytes: OnTelnet appends data to data_, sends replies
 * through sendRaw and answers line settings. Losing the client frees the Telnet state and discards
 * undelivered bytes.
 */
#include "sim_net_line_posix.h"

#include "com_port_option.h"
#include "net_address.h"

#include <libtelnet.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The server's side: binary and no go-aheads both ways, and the client's
// COM-PORT-OPTION taken.
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
} // namespace

std::string SimNetLine::Listen(const std::string& hostPort, bool rfc2217) {
    Close();
    rfc2217_ = rfc2217;
    const std::string scheme = rfc2217 ? "rfc2217://" : "tcp://";
    // Port 0 asks for any free one; the parser takes 1..65535, so it is
    // checked as 1 and put back.
    std::string checked = hostPort;
    // Example: "localhost:0" is parsed as "localhost:1", getaddrinfo is then asked for service
    // "0", and the port really bound is read back after listening.
    const bool anyPort = checked.size() >= 2 && checked.compare(checked.size() - 2, 2, ":0") == 0;
    if (anyPort) checked.back() = '1';
    const NetAddressParse parsed = ParseNetAddress(scheme + checked);
    if (!parsed.address) return hostPort + ": not HOST:PORT (" + NetNameRefusalCode(parsed.refusal) + ")";
    const NetAddress& address = *parsed.address;

    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = anyPort ? "0" : std::to_string(address.port);
    if (const int error = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); error != 0)
        return hostPort + ": " + ::gai_strerror(error);
    std::string failure;
    // Addresses are tried in getaddrinfo's order and the loop stops at the first that binds and
    // listens; failure keeps only the last error seen.
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            failure = ErrnoText(hostPort);
            ::close(fd);
            continue;
        }
        listenFd_ = fd;
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) return failure.empty() ? hostPort + ": no address to listen on" : failure;

    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
    // name_ carries the port actually bound, which differs from the one given when port 0 was
    // asked for.
    const int port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    name_ = scheme + NetHostForName(address) + ":" + std::to_string(port);
    return {};
}

void SimNetLine::Close() {
    dropClient();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void SimNetLine::dropClient() {
    if (telnet_) telnet_free(telnet_);
    telnet_ = nullptr;
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
    data_.clear();
}

void SimNetLine::sendRaw(const char* bytes, std::size_t size) {
    // The line is short and the peer reads: a full socket buffer only loses
    // what a serial line without a reader would lose too.
    while (clientFd_ >= 0 && size > 0) {
        const ssize_t n = ::send(clientFd_, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A full socket buffer (EAGAIN) or a closed peer ends the send, and the rest of the bytes
        // are dropped.
        if (n <= 0) return;
        bytes += n;
        size -= std::size_t(n);
    }
}

void SimNetLine::OnTelnet(telnet_t* telnet, telnet_event_t* event, void* self) {
    auto* line = static_cast<SimNetLine*>(self);
    switch (event->type) {
    case TELNET_EV_DATA: line->data_.append(event->data.buffer, event->data.size); break;
    case TELNET_EV_SEND: line->sendRaw(event->data.buffer, event->data.size); break;
    case TELNET_EV_SUBNEGOTIATION:
        // Each line setting is taken and answered with what was set.
        if (event->sub.telopt == kComPortOption && event->sub.size > 0) {
            std::string answer(event->sub.buffer, event->sub.size);
            const auto code = static_cast<unsigned char>(answer[0]);
            // Only codes 1 to 5 are answered: the reply is the request with its code moved by
            // kServerAnswerOffset and its value unchanged; any other code gets no reply.
            if (code >= 1 && code <= 5) {
                answer[0] = char(code + kServerAnswerOffset);
                telnet_subnegotiation(telnet, kComPortOption, answer.data(), answer.size());
            }
        }
        break;
    default: break;
    }
}

ssize_t SimNetLine::Read(char* buffer, std::size_t size, std::string& event) {
    if (clientFd_ < 0) {
        // A new client counts only from the next call: this call still returns -1 with EAGAIN, and
        // the caller then waits on the client's descriptor, which Fd() now returns.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            clientFd_ = fd;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (rfc2217_) {
                telnet_ = telnet_init(kServerOptions, &SimNetLine::OnTelnet, 0, this);
                telnet_negotiate(telnet_, TELNET_DO, kComPortOption);
            }
            event = "client connected";
        }
        errno = EAGAIN;
        return -1;
    }
    if (data_.empty()) {
        char raw[4096];
        const ssize_t n = ::recv(clientFd_, raw, sizeof raw, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
        // Zero from recv is an orderly close and any other error a lost connection; both drop the
        // client and report EAGAIN, so the caller sees no data, only the event.
        if (n <= 0) {
            event = n == 0 ? "client left" : ErrnoText("client lost");
            dropClient();
            errno = EAGAIN;
            return -1;
        }
        if (!telnet_) {
            const std::size_t taken = std::min(size, std::size_t(n));
            std::memcpy(buffer, raw, taken);
            // Raw bytes beyond size wait in data_ and are handed out by later calls before any new
            // recv.
            if (taken < std::size_t(n)) data_.assign(raw + taken, std::size_t(n) - taken);
            return ssize_t(taken);
        }
        telnet_recv(telnet_, raw, std::size_t(n));
    }
    // Telnet input may decode to no data at all, for instance when it holds only negotiation.
    if (data_.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const std::size_t taken = std::min(size, data_.size());
    std::memcpy(buffer, data_.data(), taken);
    data_.erase(0, taken);
    return ssize_t(taken);
}

ssize_t SimNetLine::Write(const char* bytes, std::size_t size) {
    if (telnet_)
        telnet_send(telnet_, bytes, size);
    else
        sendRaw(bytes, size);
    // The full size is reported whether or not a client is connected and whether or not every byte
    // went out.
    return ssize_t(size);
}
