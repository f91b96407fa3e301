// A tap on the line between a program under test and the simulator: the
// program opens the slave of a PtyPeer, the tap hands every byte on between
// that pseudo-terminal's master and the simulator's line, and keeps a copy
// of each direction. Runs on the test's event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class WireTap : public QObject {
public:
    WireTap(int programMasterFd, const QString& simulatorPath);
    ~WireTap() override;

    bool ok() const { return simFd_ >= 0; }
    const QByteArray& fromProgram() const { return fromProgram_; }
    const QByteArray& fromSimulator() const { return fromSimulator_; }

private:
    void pass(int from, int to, QByteArray& copy);

    int programFd_;
    int simFd_ = -1;
    QSocketNotifier* programSide_ = nullptr;
    QSocketNotifier* simSide_ = nullptr;
    QByteArray fromProgram_;
    QByteArray fromSimulator_;
};
