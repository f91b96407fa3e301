/*
 * Runs a controller that floods the line from its own thread. The constructor starts the thread
 * and the destructor sets stop_ and joins it. flood() queues messages in batches of kBatch and
 * polls the line for both directions at once. It writes as much as the line takes and checks every
 * byte read against the reply owed. It stops at the first wrong or extra byte, a hangup, or
 * kStalledMs with nothing moving. The counts are atomics, and the failure text sits under mutex_.
 */
#include "line_flood.h"

#include <QList>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace {
// Messages are queued a batch at a time; replies are read in pieces of this size.
constexpr int kBatch = 64;
constexpr int kReadPiece = 4096;
// A line on which nothing moves either way for this long has stopped.
constexpr int kStalledMs = 10000;
} // namespace

LineFlood::LineFlood(int masterFd, int count, Piece message, Piece reply)
    : fd_(masterFd), message_(std::move(message)), reply_(std::move(reply)) {
    // The thread starts only after fd_, message_ and reply_ are set in the initializer list,
    // because run() reads them at once.
    thread_ = std::thread([this, count] { run(count); });
}

LineFlood::~LineFlood() {
    // flood() checks stop_ once per pass and poll() waits at most 100 ms, so join() returns soon
    // after.
    stop_ = true;
    thread_.join();
}

QString LineFlood::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void LineFlood::fail(const QString& why) {
    std::lock_guard lock(mutex_);
    failure_ = why;
}

void LineFlood::run(int count) {
    flood(count);
    // Set both on success and after any fail() return, so Failure() tells which one happened.
    finished_ = true;
}

void LineFlood::flood(int count) {
    QByteArray out;        // queued messages not yet wholly on the line
    qsizetype outDone = 0; // of `out`, already written
    QList<qsizetype> ends; // where each queued message ends in `out`
    int nextMessage = 0;
    int nextReply = 0;
    // With count 0 the loop never runs and no reply is asked for.
    QByteArray owed = count > 0 ? reply_(0) : QByteArray(); // the reply being read
    qsizetype owedDone = 0;
    auto lastMove = std::chrono::steady_clock::now();

    while (!stop_ && nextReply < count) {
        // A new batch is built only once the last one is wholly written, so every offset in ends
        // refers to the current out.
        if (outDone == out.size() && nextMessage < count) {
            out.clear();
            ends.clear();
            outDone = 0;
            for (int i = 0; i < kBatch && nextMessage < count; ++i) {
                out += message_(nextMessage++);
                ends << out.size();
            }
        }
        // POLLOUT is asked for only while bytes of out remain unwritten.
        pollfd line{fd_, short(POLLIN | (outDone < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&line, 1, 100) < 0 && errno != EINTR) return fail(QStringLiteral("poll failed"));
        bool moved = false;
        if (line.revents & POLLOUT) {
            const ssize_t n = ::write(fd_, out.constData() + outDone, size_t(out.size() - outDone));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail(QStringLiteral("write failed, errno %1").arg(errno));
            if (n > 0) {
                outDone += n;
                moved = true;
                int whole = 0;
                for (qsizetype end : ends)
                    whole += end <= outDone;
                // For example, with nextMessage 128 and 64 ends queued (messages 64..127), if 10
                // of those ends are at or before outDone, written_ becomes 128-64+10 = 74.
                written_ = nextMessage - int(ends.size()) + whole;
            }
        }
        if (line.revents & POLLIN) {
            char piece[kReadPiece];
            const ssize_t n = ::read(fd_, piece, sizeof piece);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail(QStringLiteral("read failed, errno %1").arg(errno));
            for (ssize_t i = 0; i < n; ++i) {
                if (nextReply >= count)
                    return fail(
                        QStringLiteral("more came back than was owed: %1")
                            .arg(QString::fromLatin1(QByteArray(piece + i, n - i).toHex(' '))));
                // Replies are never empty, so owedDone stays inside owed here.
                if (piece[i] != owed[owedDone])
                    return fail(QStringLiteral("reply %1, byte %2: got %3, owed [%4]")
                                    .arg(nextReply)
                                    .arg(owedDone)
                                    .arg(quint8(piece[i]), 2, 16, QLatin1Char('0'))
                                    .arg(QString::fromLatin1(owed.toHex(' '))));
                if (++owedDone == owed.size()) {
                    answered_ = ++nextReply;
                    owed = nextReply < count ? reply_(nextReply) : QByteArray();
                    owedDone = 0;
                }
            }
            moved = moved || n > 0;
        }
        // A hangup that still has data to read is let through, so those last bytes are checked
        // first.
        if ((line.revents & (POLLHUP | POLLERR)) && !(line.revents & POLLIN))
            return fail(QStringLiteral("the line went away"));
        const auto now = std::chrono::steady_clock::now();
        if (moved)
            lastMove = now;
        else if (now - lastMove > std::chrono::milliseconds(kStalledMs))
            return fail(QStringLiteral("the line stopped moving after %1 replies").arg(nextReply));
    }
}
