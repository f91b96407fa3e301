/*
 * Writes a trace of serial traffic, one record a line, through a single global sink guarded by a
 * mutex, with an atomic flag checked first so each hook costs little while tracing is off. Events
 * and sent bytes are written at once. Received chunks are held and merged, then flushed by a call
 * queued to the application's event loop or before the next record of any other kind. A failed
 * write ends the trace for the rest of the run without stopping the program.
 */
#include "byte_trace.h"

#include "comport_error.h"
#include "trace_record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Bytes received and not yet written, the time of their first read.
struct HeldChunk {
    QString port;
    double ms = 0;
    std::string bytes;
};

class TraceSink {
public:
    bool open(const QString& path, QString* error) {
        file_.setFileName(path);
        // Unbuffered: each record goes to the system in one write, whole, and
        // survives a crash of the program.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            if (error) *error = file_.errorString();
            return false;
        }
        // Started only once the file is open, so every record's ms counts from the trace's start;
        // the first record carries the wall-clock time that anchors them.
        clock_.start();
        // The name may be set before the application object exists.
        QString program = QCoreApplication::applicationName();
        if (program.isEmpty()) program = QStringLiteral("program");
        event({}, QStringLiteral("trace started %1 by %2 (process %3)")
                      .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), program)
                      .arg(QCoreApplication::applicationPid()));
        return true;
    }

    QString path() const { return file_.fileName(); }

    void event(const QString& port, const QString& text) {
        TraceRecord r;
        r.ms = now();
        r.port = port.toStdString();
        r.direction = TraceDirection::Event;
        r.event = text.toStdString();
        writeHeldThen(r);
    }

    void sent(const QString& port, std::string_view bytes) {
        TraceRecord r;
        r.ms = now();
        r.port = port.toStdString();
        r.direction = TraceDirection::Sent;
        r.bytes.assign(bytes);
        // masks_[port] default-constructs a mask the first time a port sends; each true flag
        // zeroes the byte at the same index.
        r.masked = masks_[port].Feed(bytes);
        // The key bytes never reach the record, not even in memory.
        for (std::size_t i = 0; i < r.masked.size(); ++i)
            if (r.masked[i]) r.bytes[i] = '\0';
        writeHeldThen(r);
    }

    // Returns true when a write of the held chunks must be queued.
    bool received(const QString& port, std::string_view bytes) {
        const bool wasEmpty = held_.empty();
        // Example: port A reads "ab" then "cd", giving one chunk "abcd" timed at the first read; a
        // read from port B then starts a new chunk.
        if (!held_.empty() && held_.back().port == port)
            held_.back().bytes.append(bytes);
        else
            held_.push_back({port, now(), std::string(bytes)});
        // True only for the first chunk after a flush, so one queued flush serves a whole burst of
        // reads.
        return wasEmpty;
    }

    void lineOpened(const QString& port, const QString& settings) {
        masks_[port].Reset();
        event(port, QStringLiteral("opened ") + settings);
    }

    void writeHeld() {
        std::vector<HeldChunk> chunks;
        // Swapping leaves held_ empty, so the next received chunk again asks for a flush.
        chunks.swap(held_);
        for (HeldChunk& c : chunks) {
            TraceRecord r;
            r.ms = c.ms;
            r.port = c.port.toStdString();
            r.direction = TraceDirection::Received;
            r.bytes = std::move(c.bytes);
            write(r);
        }
    }

private:
    double now() const { return double(clock_.nsecsElapsed()) / 1e6; }

    void writeHeldThen(const TraceRecord& r) {
        // Without this, an event logged after a read would appear above the bytes that came before
        // it.
        writeHeld();
        write(r);
    }

    void write(const TraceRecord& r) {
        // After one failed write every later record is dropped, and the error is printed only
        // once.
        if (failed_) return;
        std::string line = FormatTraceRecord(r);
        line += '\n';
        if (file_.write(line.data(), qint64(line.size())) != qint64(line.size())) {
            // A trace that cannot be written must not stop the program.
            failed_ = true;
            std::fprintf(stderr, "byte trace stopped: %s\n", qPrintable(file_.errorString()));
        }
    }

    QFile file_;
    QElapsedTimer clock_;
    QHash<QString, KeyWriteMask> masks_;
    std::vector<HeldChunk> held_;
    bool failed_ = false;
};

QString reasonWords(const EComPort& failure) {
    switch (failure.reason()) {
    case EComPort::Reason::NoSuchDevice: return QStringLiteral("no such device");
    case EComPort::Reason::AccessDenied: return QStringLiteral("access denied");
    case EComPort::Reason::Busy: return QStringLiteral("busy");
    case EComPort::Reason::Setting: return QStringLiteral("line setting refused");
    case EComPort::Reason::NotOpen: return QStringLiteral("not open");
    case EComPort::Reason::Io: return QStringLiteral("input/output error");
    case EComPort::Reason::Other: break;
    }
    return QStringLiteral("other");
}

QString failureWords(const EComPort& failure) {
    return reasonWords(failure) + QStringLiteral(": ") + QString::fromUtf8(failure.what());
}

QMutex gMutex;
std::unique_ptr<TraceSink> gSink;
std::atomic<bool> gOn{false};

// Runs later on the event loop, after TraceReceived has released the lock; a trace stopped in the
// meantime leaves gSink null, and nothing is written.
void writeHeldChunks() {
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->writeHeld();
}
} // namespace

bool StartByteTrace(const QString& fileOrEmptyForEnv, QString* error) {
    QString path = fileOrEmptyForEnv;
    // An empty argument and an unset variable leave tracing off and still report success.
    if (path.isEmpty()) path = qEnvironmentVariable(kTraceEnvironmentVariable);
    if (path.isEmpty()) return true;
    // Called before locking because StopByteTrace takes gMutex itself and QMutex is not recursive;
    // a trace already running is flushed and closed first.
    StopByteTrace();
    auto sink = std::make_unique<TraceSink>();
    QMutexLocker lock(&gMutex);
    if (!sink->open(path, error)) return false;
    gSink = std::move(sink);
    gOn = true;
    return true;
}

void StopByteTrace() {
    QMutexLocker lock(&gMutex);
    // Cleared first so that hooks checking the flag without the lock stop early.
    gOn = false;
    if (gSink) gSink->writeHeld();
    gSink.reset();
}

bool ByteTraceOn() {
    return gOn;
}

QString ByteTraceFile() {
    QMutexLocker lock(&gMutex);
    return gSink ? gSink->path() : QString();
}

void TraceEvent(const QString& port, const QString& text) {
    // The unlocked check keeps the off path to one atomic load; gSink is checked again under the
    // lock, since a stop may come between the two.
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->event(port, text);
}

void TraceSent(const QString& port, const void* data, int count) {
    if (!gOn || count <= 0) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->sent(port, std::string_view(static_cast<const char*>(data), std::size_t(count)));
}

void TraceReceived(const QString& port, const void* data, int count) {
    if (!gOn || count <= 0) return;
    QMutexLocker lock(&gMutex);
    if (!gSink) return;
    const bool queue = gSink->received(port, std::string_view(static_cast<const char*>(data), std::size_t(count)));
    if (!queue) return;
    // Without an application object there is no event loop to queue to, so the held bytes are
    // written at once.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { writeHeldChunks(); }, Qt::QueuedConnection);
    else
        gSink->writeHeld();
}

void TraceLineOpened(const QString& port, const QString& settings) {
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->lineOpened(port, settings);
}

void TraceOpenFailed(const QString& port, const EComPort& failure) {
    if (!gOn) return;
    // The check comes before failureWords so that no text is built while tracing is off.
    TraceEvent(port, QStringLiteral("open failed, ") + failureWords(failure));
}

void TraceWriteFailed(const QString& port, const EComPort& failure, bool timedOut) {
    if (!gOn) return;
    TraceEvent(port, timedOut ? QStringLiteral("write time-out, ") + failureWords(failure)
                              : QStringLiteral("write failed, ") + failureWords(failure));
}
