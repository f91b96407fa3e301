// A controller that floods the line, on a thread of its own: it writes
// `count` messages back to back as fast as the line takes them and, at the
// same time, reads what the port under test sends back and checks it against
// the replies owed, in order. Reading while writing matters: a port that
// answers while its input is flooded must find room for its answers.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class LineFlood {
public:
    using Piece = std::function<QByteArray(int index)>;

    // message(i) is written for i = 0..count-1; reply(i), never empty, is what
    // must come back for it, all replies in the order of their messages. Both
    // are called on the flood's thread.
    LineFlood(int masterFd, int count, Piece message, Piece reply);
    ~LineFlood(); // stops the thread
    LineFlood(const LineFlood&) = delete;
    LineFlood& operator=(const LineFlood&) = delete;

    // Every reply in, or a failure (a wrong byte, a line that stopped moving).
    bool Finished() const { return finished_; }
    int Written() const { return written_; }   // messages wholly on the line
    int Answered() const { return answered_; } // replies wholly read
    QString Failure() const;                   // empty while all is well

private:
    void run(int count);
    void flood(int count);
    void fail(const QString& why);

    const int fd_;
    const Piece message_;
    const Piece reply_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> written_{0};
    std::atomic<int> answered_{0};
    mutable std::mutex mutex_;
    QString failure_;
    std::thread thread_;
};
