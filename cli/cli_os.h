// OS CORNER of turnstile-cli (cli_os_posix.cpp, cli_os_win.cpp): whether
// stdout or stderr is a terminal and how wide it is, Ctrl-C and a resized
// terminal turned into Qt signals, and file names given as the system's bytes.
// Everything else in the program is portable Qt.
#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace cli_os {

bool StdoutIsTerminal();

// A write past the file-size limit (ulimit -f) fails with an error the
// program reports, instead of SIGXFSZ ending it before it can say so.
void FailWritesPastFileLimit();

enum class Stream { Out, Err };
bool IsTerminal(Stream stream);
// The width of the terminal the stream writes to, in columns; 0 when it is
// not a terminal or does not say.
int TerminalColumns(Stream stream);

// Emits resized() on the event loop's thread when the terminal's size
// changes (SIGWINCH on POSIX; on Windows, where no signal tells it, the
// console's width is looked at twice a second). Only one may exist at a time.
class ResizeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ResizeWatcher(Stream stream, QObject* parent = nullptr);
    ~ResizeWatcher() override;

signals:
    void resized();

private:
    void onWakeUp();
    Stream stream_;
    int columns_ = 0;
};

// A file name from the command line, as a QString that opens the same file.
// Qt turns names into bytes as UTF-8, so a name that is not UTF-8 (made on a
// system with another encoding) would lose its bytes and be "not found".
// Such a name of an existing regular file is opened here once, and the
// descriptor's own name (/proc/self/fd/N) stands for it for the rest of the
// run; otherwise the name is decoded as the system decodes it.
QString FileArgument(const std::string& bytes);
// A port name from the command line. A name that is not UTF-8 (a link made by
// a jig's rules, say) is followed to its device here, without opening it: a
// serial device is not opened just to learn its name.
QString PortArgument(const std::string& bytes);

// Emits interrupted() on the event loop's thread when the user presses
// Ctrl-C, the process is asked to terminate, or its terminal goes away (an
// ssh session dropped: SIGHUP). Only one may exist at a time; while it
// exists, these no longer kill the process.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    // The signal that came first ("SIGINT", "SIGTERM", "SIGHUP"; on Windows
    // the console's event), empty while none has.
    QString SignalName() const { return signalName_; }

signals:
    void interrupted();

private:
    QString signalName_;
};

} // namespace cli_os
