#include "byte_trace.h"

#include "evidence_files.h"
#include "output_file.h"
#include "trace_events.h"
#include "trace_reader.h"
#include "trace_record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <atomic>
#include <bitset>
#include <functional>
#include <type_traits>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
QString eventText(TraceEventKind kind, const QString& detail = {}) {
    return QString::fromStdString(TraceEventText(kind, detail.toStdString()));
}

// Bytes received and not yet written, the time of their first read.
struct HeldChunk {
    QString port;
    double ms = 0;
    std::string bytes;
    std::vector<bool> masked; // one flag per byte
    std::vector<bool> secretValue; // one flag per byte: see SecretEcho::Take
};

// Overwrites what is known of a secret before its memory is given back.
template <class T>
void wipe(T& secret) {
    static_assert(std::is_trivially_copyable_v<T>);
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&secret);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = 0;
}

// The controller's answer texts, kept readable among watched bytes.
std::vector<std::string>& readableTexts() {
    static std::vector<std::string> texts;
    return texts;
}

// Watches what a port receives after a secret write for the secret coming
// back (a line or an adapter that echoes what it is sent), intact or not: a
// byte lost, changed or doubled, a noise byte among it, in pieces, late. For
// a window of received bytes after the write, a byte whose value is one of
// the secret's is masked when it stands next to another such byte, so no two
// of the secret's bytes are ever readable side by side, however the echo
// came. A lone one between other bytes tells next to nothing and stays, so
// the controller's answers stay readable ("OKOK1OKOK2" after a key holding
// the byte of "K"). Only which values the secret holds is kept, and wiped at
// the window's end.
class SecretEcho {
public:
    // Received bytes watched after the write: the echo of the write's head
    // and tag, the secret doubled, noise, and the answer fit in it.
    static constexpr int kWindow = 64;

    ~SecretEcho() { End(); }

    void Start(std::string_view secret) {
        End();
        for (const char c : secret) values_.set(std::uint8_t(c));
        left_ = secret.empty() ? 0 : kWindow;
    }
    void End() {
        wipe(values_);
        left_ = 0;
    }
    bool Watching() const { return left_ > 0; }

    // Whether this received byte, the next of the port, holds a value of the
    // secret within the window.
    bool Take(char c) {
        if (left_ <= 0) return false;
        const bool secretValue = values_.test(std::uint8_t(c));
        if (--left_ == 0) End();
        return secretValue;
    }

    // Whether the last byte written for the port held a value of the secret:
    // the next record's first byte stands next to it.
    bool lastWritten = false;

private:
    std::bitset<256> values_;
    int left_ = 0;
};

// Runs before each record goes to the file (tests).
std::function<void(std::string_view)>& writeHook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

// Tells the program's front end that the trace stopped (defined below).
void announceStop(const QString& reason);

class TraceSink {
public:
    // runBytes: the most this run adds to the file; 0: no bound.
    bool open(const QString& path, QString* error, qint64 runBytes = 0) {
        // Unbuffered: each record goes to the system in one write, whole, and
        // survives a crash of the program. Only a regular file of our own.
        if (const OutputFileOpening opening = OpenOutputFile(file_, path); !opening.Ok()) {
            if (error) *error = path + QStringLiteral(": ") + OutputFileRefusalWords(opening);
            return false;
        }
        return begin(path, runBytes);
    }

    // A run's own file, new: on a clash with another run's name, the name
    // takes a suffix.
    bool openRun(const QString& folder, const QString& stem, QString* error, qint64 runBytes) {
        QString run;
        if (const OutputFileOpening opening = CreateRunFile(file_, folder, stem, kRunSuffix, &run); !opening.Ok()) {
            if (error) *error = QDir(folder).filePath(stem + kRunSuffix) + QStringLiteral(": ") + OutputFileRefusalWords(opening);
            return false;
        }
        run_ = run;
        const QString path = QDir(folder).filePath(run + kRunSuffix);
        if (begin(path, runBytes)) return true;
        // A run that could not write its first record leaves no empty file.
        file_.close();
        RemoveUnlessHeld(path);
        if (error) *error = path + QStringLiteral(": ") + stopReason_;
        return false;
    }

    QString run() const { return run_; }

    // No received bytes wait for the join window.
    bool holdsNothing() const { return held_.empty(); }

    QString path() const { return path_; }

    // Why the trace stopped; empty while it runs.
    QString stopReason() const { return stopReason_; }
    // True once, the first time it is asked after the trace stopped.
    bool takeStop() {
        if (!failed_ || stopTaken_) return false;
        stopTaken_ = true;
        return true;
    }

    void event(const QString& port, const QString& text) {
        TraceRecord r;
        r.ms = now();
        r.port = port.toStdString();
        r.direction = TraceDirection::Event;
        r.event = text.toStdString();
        writeHeldThen(r);
    }

    void sent(const QString& port, std::string_view bytes, bool secret) {
        TraceRecord r;
        r.ms = now();
        r.port = port.toStdString();
        r.direction = TraceDirection::Sent;
        if (secret) {
            // The secret bytes never reach the record, not even in memory.
            r.bytes.assign(bytes.size(), '\0');
            r.masked.assign(bytes.size(), true);
            echoes_[port].Start(bytes);
        } else {
            r.bytes.assign(bytes);
        }
        // Taken now, in its place after the bytes received before it, and
        // written once the write's bytes are on the line (writeDue): nothing
        // between a card and its grant waits for the file.
        takeHeld();
        due_.push_back(std::move(r));
    }

    // Returns true when a write of the held chunks must be queued.
    bool received(const QString& port, std::string_view bytes) {
        const bool wasEmpty = held_.empty();
        lastReceivedMs_ = now();
        if (held_.empty() || held_.back().port != port) held_.push_back({port, lastReceivedMs_, {}, {}, {}});
        HeldChunk& chunk = held_.back();
        SecretEcho* echo = echoes_.contains(port) ? &echoes_[port] : nullptr;
        for (const char c : bytes) {
            chunk.bytes.push_back(c);
            chunk.masked.push_back(false);
            chunk.secretValue.push_back(echo && echo->Take(c));
        }
        // A line that never falls quiet still shows in the file.
        if (heldBytes() >= kJoinMostBytes || lastReceivedMs_ - held_.front().ms >= kJoinLongestMs) {
            writeHeld();
            return false;
        }
        return wasEmpty;
    }

    void lineOpened(const QString& port, const QString& settings) {
        writeHeld(); // masked while the secret is still watched for
        echoes_.remove(port);
        event(port, eventText(TraceEventKind::Opened, settings));
    }

    void lineClosed(const QString& port) {
        writeHeld();
        echoes_.remove(port);
        event(port, eventText(TraceEventKind::Closed));
    }

    // From the event loop.
    //
    // Bytes that arrive within joinQuietMs of each other are one record: at
    // 9600 baud a read often finds one byte, and a record per byte would
    // bury the messages. Returns how long to wait before asking again; 0 when
    // done.
    int writeHeldWhenQuiet() {
        if (held_.empty()) return 0;
        const double quietFor = now() - lastReceivedMs_;
        const double heldFor = now() - held_.front().ms;
        if (quietFor < joinQuietMs_ && heldFor < kJoinLongestMs && heldBytes() < kJoinMostBytes)
            return std::max(1, int(joinQuietMs_ - quietFor + 0.999));
        writeHeld();
        return 0;
    }

    void setJoinQuietMs(int ms) { joinQuietMs_ = std::max(0, ms); }
    int JoinQuietMs() const { return joinQuietMs_; }

    // Writes every held chunk now, after the records due before them.
    void writeHeld() {
        takeHeld();
        writeDue();
    }

    // Writes the records taken and not yet written, in order.
    void writeDue() {
        if (due_.empty()) return;
        std::vector<TraceRecord> due;
        due.swap(due_);
        for (const TraceRecord& r : due) writeRecord(r);
        due.clear();
        // The capacity stays for the next write's records.
        if (due_.empty()) due_.swap(due);
    }

private:
    // Turns every held chunk into a record due to be written, the echoes of
    // secrets masked. A last byte of the secret's values whose next byte has
    // not come yet is masked: that byte may be the secret's too.
    void takeHeld() {
        if (held_.empty()) return;
        for (auto it = echoes_.begin(); it != echoes_.end(); ++it) maskEcho(it.key(), *it);
        std::vector<HeldChunk> chunks;
        chunks.swap(held_);
        for (HeldChunk& c : chunks) {
            TraceRecord r;
            r.ms = c.ms;
            r.port = c.port.toStdString();
            r.direction = TraceDirection::Received;
            r.bytes = std::move(c.bytes);
            r.masked = std::move(c.masked);
            if (!r.HasMask()) r.masked.clear();
            due_.push_back(std::move(r));
        }
    }

    double now() const { return double(clock_.nsecsElapsed()) / 1e6; }

    std::size_t heldBytes() const {
        std::size_t n = 0;
        for (const HeldChunk& c : held_) n += c.bytes.size();
        return n;
    }

    // Masks, among the port's held bytes, those of the secret's values that
    // stand next to another (see SecretEcho), except within an answer text.
    void maskEcho(const QString& port, SecretEcho& echo) {
        std::vector<std::pair<HeldChunk*, std::size_t>> at;
        std::string bytes;
        bool any = false;
        for (HeldChunk& c : held_) {
            if (c.port != port) continue;
            for (std::size_t i = 0; i < c.bytes.size(); ++i) {
                at.emplace_back(&c, i);
                bytes.push_back(c.bytes[i]);
                any = any || c.secretValue[i];
            }
        }
        if (at.empty()) return;
        const auto secretValue = [&at](std::size_t i) { return bool(at[i].first->secretValue[at[i].second]); };
        if (any) {
            std::vector<bool> answer(bytes.size(), false);
            for (const std::string& text : readableTexts()) {
                if (text.empty()) continue;
                for (std::size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + 1))
                    std::fill_n(answer.begin() + std::ptrdiff_t(p), text.size(), true);
            }
            for (std::size_t i = 0; i < at.size(); ++i) {
                if (!secretValue(i) || answer[i]) continue;
                const bool before = i > 0 ? secretValue(i - 1) : echo.lastWritten;
                const bool after = i + 1 < at.size() ? secretValue(i + 1) : echo.Watching();
                if (!before && !after) continue;
                at[i].first->masked[at[i].second] = true;
                at[i].first->bytes[at[i].second] = '\0';
            }
        }
        echo.lastWritten = secretValue(at.size() - 1);
    }

    void writeHeldThen(const TraceRecord& r) {
        writeHeld();
        write(r);
    }

    void write(const TraceRecord& r) {
        writeDue();
        writeRecord(r);
    }

    void writeRecord(const TraceRecord& r) {
        if (failed_) return;
        std::string line = FormatTraceRecord(r);
        line += '\n';
        if (writeHook()) writeHook()(line);
        if (runBytes_ > 0 && written_ + qint64(line.size()) > runBytes_ - kClosingRoom) {
            // The run's bound: one last record says so, and the trace ends.
            TraceRecord last;
            last.ms = r.ms;
            last.direction = TraceDirection::Event;
            last.event = "trace stopped: this run's limit of " + std::to_string(runBytes_) + " bytes is reached";
            line = FormatTraceRecord(last) + '\n';
            failed_ = true;
            stopReason_ = QStringLiteral("this run's limit of %1 bytes is reached").arg(runBytes_);
            AppendWhole(file_, QByteArray(line.data(), qsizetype(line.size())), size_, nullptr);
            announceStop(stopReason_);
            return;
        }
        // A record is written whole or not at all: a disk that fills up in
        // its middle leaves the file ending with the last whole record.
        QString failure;
        if (!AppendWhole(file_, QByteArray(line.data(), qsizetype(line.size())), size_, &failure)) {
            // A trace that cannot be written must not stop the program.
            failed_ = true;
            stopReason_ = failure;
            std::fprintf(stderr, "byte trace stopped: %s\n", qPrintable(failure));
            announceStop(stopReason_);
            return;
        }
        written_ += qint64(line.size());
        size_ += qint64(line.size());
    }

    // Enough for the closing record of a bounded run.
    static constexpr qint64 kClosingRoom = 256;
    // A joined record spans at most this long and holds at most this many
    // bytes, so a line that never falls quiet still shows in the file.
    static constexpr double kJoinLongestMs = 250;
    static constexpr std::size_t kJoinMostBytes = 4096;

    bool begin(const QString& path, qint64 runBytes) {
        path_ = path;
        runBytes_ = runBytes;
        size_ = file_.size();
        clock_.start();
        // The name may be set before the application object exists.
        QString program = QCoreApplication::applicationName();
        if (program.isEmpty()) program = QStringLiteral("program");
        event({}, eventText(TraceEventKind::TraceStarted, QStringLiteral("%1 by %2 (process %3)")
                                                             .arg(IsoTimeWithOffset(QDateTime::currentDateTime()), program)
                                                             .arg(QCoreApplication::applicationPid())));
        return !failed_;
    }

    static inline const QString kRunSuffix = QStringLiteral(".trace");

    QFile file_;
    QString path_;
    QString run_; // the run's name, for its own file
    qint64 runBytes_ = 0; // 0: no bound
    qint64 written_ = 0;  // bytes of records this run wrote
    qint64 size_ = 0;     // the file's size as far as it is whole records
    QString stopReason_;
    bool stopTaken_ = false;
    QElapsedTimer clock_;
    QHash<QString, SecretEcho> echoes_;
    std::vector<HeldChunk> held_;
    std::vector<TraceRecord> due_; // taken, not yet written: see sent()
    double lastReceivedMs_ = 0;
    int joinQuietMs_ = kTraceJoinQuietMs;
    bool failed_ = false;
};

QMutex gMutex;
std::unique_ptr<TraceSink> gSink;
std::atomic<bool> gOn{false};
std::function<void(const QString&)> gStopHandler; // under gMutex

// Under gMutex, from the sink: the handler runs later from the event loop,
// outside the trace's lock.
void announceStop(const QString& reason) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!gStopHandler || !app) return;
    QMetaObject::invokeMethod(app, [handler = gStopHandler, reason] { handler(reason); }, Qt::QueuedConnection);
}

void writeHeldChunks();

// One timer for the held chunks, on the application's thread only. A write
// that takes the chunks first stops it: a card answered at once costs the
// event loop no wake-up.
QPointer<QTimer> gHeldTimer;

// Asks for the held chunks to be written from the event loop, after ms.
void scheduleWrite(int ms) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [ms] { scheduleWrite(ms); }, Qt::QueuedConnection);
        return;
    }
    if (!gHeldTimer) {
        gHeldTimer = new QTimer(app);
        gHeldTimer->setSingleShot(true);
        gHeldTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(gHeldTimer, &QTimer::timeout, app, [] { writeHeldChunks(); });
    }
    gHeldTimer->start(ms);
}

// Nothing is held any more: the timer has nothing to do.
void unscheduleWrite() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && gHeldTimer) gHeldTimer->stop();
}

void writeHeldChunks() {
    QMutexLocker lock(&gMutex);
    if (!gSink) return;
    if (const int wait = gSink->writeHeldWhenQuiet()) scheduleWrite(wait);
}
} // namespace

bool StartByteTrace(const QString& fileOrEmptyForEnv, QString* error) {
    QString path = fileOrEmptyForEnv;
    if (path.isEmpty()) path = qEnvironmentVariable(kTraceEnvironmentVariable);
    if (path.isEmpty()) return true;
    StopByteTrace();
    auto sink = std::make_unique<TraceSink>();
    QMutexLocker lock(&gMutex);
    if (!sink->open(path, error)) return false;
    gSink = std::move(sink);
    gOn = true;
    return true;
}

bool TraceSwitchedOffByEnvironment() {
    return SwitchedOffByEnvironment(kNoTraceVariable);
}

QString RunTraceFileName(const QDateTime& start) {
    return RunFileStem(start) + QStringLiteral(".trace");
}

bool StartRunTrace(const QString& folder, const QDateTime& start, QString* error, RunTraceLimits limits) {
    StopByteTrace();
    if (!PrepareEvidenceFolder(folder, {QStringLiteral(".trace"), QStringLiteral(".log")})) {
        if (error) *error = QDir::toNativeSeparators(folder) + QStringLiteral(": cannot create the folder");
        return false;
    }
    auto sink = std::make_unique<TraceSink>();
    QMutexLocker lock(&gMutex);
    if (!sink->openRun(folder, RunFileStem(start), error, limits.runBytes)) return false;
    const auto isOurs = [](const QByteArray& first) {
        const auto record = ParseTraceRecord(std::string_view(first.constData(), std::size_t(first.size())));
        return record && IsTraceStart(*record);
    };
    RemoveOldRunFiles(folder, sink->run(), {QStringLiteral(".trace"), isOurs},
                      {.keepBytes = limits.allBytes, .roomForThisRun = limits.runBytes});
    gSink = std::move(sink);
    gOn = true;
    return true;
}

void SetByteTraceStopHandler(std::function<void(const QString& reason)> handler) {
    QMutexLocker lock(&gMutex);
    gStopHandler = std::move(handler);
}

void SetByteTraceJoinQuietMs(int ms) {
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->setJoinQuietMs(ms);
}

void TraceNameSessionFile(const QString& path) {
    TraceEvent({}, QStringLiteral("session file ") + QDir::toNativeSeparators(path));
}

void StopByteTrace() {
    QMutexLocker lock(&gMutex);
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
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->event(port, text);
}

void TraceKeepReadable(std::vector<std::string> texts) {
    QMutexLocker lock(&gMutex);
    readableTexts() = std::move(texts);
}

void TraceSent(const QString& port, const void* data, int count, bool secret) {
    if (!gOn || count <= 0) return;
    QMutexLocker lock(&gMutex);
    if (!gSink) return;
    gSink->sent(port, std::string_view(static_cast<const char*>(data), std::size_t(count)), secret);
    if (gSink->holdsNothing()) unscheduleWrite();
}

void TraceWritten() {
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->writeDue();
}

void SetByteTraceWriteHook(std::function<void(std::string_view record)> hook) {
    QMutexLocker lock(&gMutex);
    writeHook() = std::move(hook);
}

void TraceReceived(const QString& port, const void* data, int count) {
    if (!gOn || count <= 0) return;
    QMutexLocker lock(&gMutex);
    if (!gSink) return;
    const bool queue = gSink->received(port, std::string_view(static_cast<const char*>(data), std::size_t(count)));
    if (!queue) return;
    if (QCoreApplication::instance())
        scheduleWrite(gSink->JoinQuietMs());
    else
        gSink->writeHeld();
}

void TraceLineOpened(const QString& port, const QString& settings) {
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->lineOpened(port, settings);
}

void TraceLineClosed(const QString& port) {
    if (!gOn) return;
    QMutexLocker lock(&gMutex);
    if (gSink) gSink->lineClosed(port);
}

void TraceEvent(const QString& port, TraceEventKind kind, const QString& detail) {
    if (!gOn) return;
    TraceEvent(port, eventText(kind, detail));
}
