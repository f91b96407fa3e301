// A pseudo-terminal that plays the controller in tests: the port under test
// opens slavePath(), the test writes and reads the controller's side.
#pragma once

#include <QByteArray>
#include <QString>

class PtyPeer {
public:
    // Opens the pair, both sides raw. Throws std::runtime_error if the
    // system has no pseudo-terminals to give.
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The device the port under test opens, e.g. /dev/pts/3.
    QString slavePath() const { return slavePath_; }
    // Our own descriptor of that device, kept open so that the line stays up
    // while the port under test closes and reopens; tests may tcgetattr it.
    int slaveFd() const { return slaveFd_; }
    int masterFd() const { return masterFd_; }

    // Puts bytes on the line towards the port under test; true when all went.
    bool write(const QByteArray& bytes);
    // Waits, without running the event loop, until `count` bytes stand in
    // the port's input queue, so that the port takes them in one piece.
    bool waitUntilWaiting(int count, int timeoutMs = 2000) const;
    // What the port under test has sent and the peer has not read yet.
    QByteArray readAvailable();
    // Waits for exactly n bytes, running the Qt event loop in small steps;
    // returns fewer if timeoutMs passes first.
    QByteArray readExactly(int n, int timeoutMs = 2000);
    // Fills the line towards the peer through slaveFd() until the
    // pseudo-terminal takes no more: the port's next write stalls. False when
    // it could not be filled.
    bool fillLineTowardsPeer();
    // Reads and drops what stands towards the peer until it stays empty.
    QByteArray drain();
    // Drops the line: the port under test sees its device go away.
    void closeMaster();

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slavePath_;
};
