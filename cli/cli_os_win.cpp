// OS CORNER of turnstile-cli, Windows: terminals and the console's width. No
// signal tells of a resized console, so its width is looked at twice a
// second. cli_os_posix.cpp is its POSIX counterpart.
#include "cli_os.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace cli_os {

bool StdoutIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

// Windows has no file-size limit signal.
void FailWritesPastFileLimit() {}

bool IsTerminal(Stream stream) {
    return _isatty(_fileno(stream == Stream::Out ? stdout : stderr)) != 0;
}

int TerminalColumns(Stream stream) {
    if (!IsTerminal(stream)) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// Windows hands the arguments over in the system's code page, which is what
// decodeName reads; there is nothing to keep.
QString FileArgument(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
QString PortArgument(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

ResizeWatcher::ResizeWatcher(Stream stream, QObject* parent)
    : QObject(parent), stream_(stream), columns_(TerminalColumns(stream)) {
    auto* look = new QTimer(this);
    connect(look, &QTimer::timeout, this, &ResizeWatcher::onWakeUp);
    look->start(500);
}

ResizeWatcher::~ResizeWatcher() = default;

void ResizeWatcher::onWakeUp() {
    const int columns = TerminalColumns(stream_);
    if (columns == columns_) return;
    columns_ = columns;
    emit resized();
}

} // namespace cli_os
