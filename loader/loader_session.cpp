#include "loader_session.h"

#include "byte_trace.h"
#include "comport_texts.h"
#include "regular_file.h"

#include <QFile>

#include <filesystem>
#include <stdexcept>
#include <string>

LoaderSession::LoaderSession(LineHandOver handOver, QObject* parent)
    : QObject(parent), ComPort1(new TComPort(this)), Timer1(new QTimer(this)),
      Timer2(new QTimer(this)), Firmware(std::make_unique<FirmwareImage>()),
      handOver_(std::move(handOver)), Loader(LoaderHooks{}) {
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ComPort1->SetPort(QStringLiteral("COM1"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kWatchdogMs);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kStartRepeatMs);
    Loader = LoaderDialogue(hooks());

    connect(Timer1, &QTimer::timeout, this, [this] { guarded(&LoaderSession::Timer1Timer); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded(&LoaderSession::Timer2Timer); });
    ComPort1->OnRxChar = [this](TCustomComPort* s, int count) { ComPort1RxChar(s, count); };
    connect(ComPort1, &TCustomComPort::LineLost, this, [this](const QString& name) {
        // The watchdog ends the loading and reports it; here we only say why.
        lineLost_ = true;
        emit logLine(PortLostLine(name));
    });
}

LoaderSession::~LoaderSession() { ComPort1->Close(); }

namespace {

class QtImageFile : public SessionImageFile {
public:
    explicit QtImageFile(const QString& path) : file_(path) {}
    bool Open() { return file_.open(QIODevice::ReadOnly); }
    long long Read(char* buffer, std::size_t size) override {
        return file_.read(buffer, qint64(size));
    }
    bool Rewind() override { return file_.seek(0); }
    QString ErrorText() const override { return file_.errorString(); }

private:
    QFile file_;
};

std::unique_ptr<SessionImageFile> OpenSystemImage(const QString& path) {
    // A FIFO or a device is refused before it is opened: opening a FIFO
    // blocks, a device never ends.
    if (!IsRegularFile(std::filesystem::path(path.toStdU16String()))) return nullptr;
    auto file = std::make_unique<QtImageFile>(path);
    if (!file->Open()) return nullptr;
    return file;
}

} // namespace

ImageReadResult LoaderSession::readImage(const QString& path) {
    const std::unique_ptr<SessionImageFile> file =
        OpenImage ? OpenImage(path) : OpenSystemImage(path);
    if (!file) return ImageReadResult::CannotRead;
    const ImageReadResult result = ReadFirmwareImage(*file, *Firmware, BlockCount, BlockIndex);
    if (result == ImageReadResult::ReadError) // a failure after the probe: the general error box
        throw std::runtime_error(std::string(ImageReadMessage(result)) + "\n" +
                                 file->ErrorText().toStdString());
    return result;
}

LoaderHooks LoaderSession::hooks() {
    LoaderHooks h;
    h.send = [this](const std::uint8_t* data, std::size_t size) {
        ComPort1->Write(data, int(size));
    };
    h.log = [this](const std::string& line) { emit logLine(QString::fromUtf8(line)); };
    h.setLabelColour = [this](LabelColour colour) { emit labelColourChanged(colour); };
    h.disableFlashButton = [this] { emit flashButtonEnabled(false); };
    h.stopStartRepeatTimer = [this] { Timer2->stop(); };
    h.restartWatchdog = [this] { Timer1->start(); };
    return h;
}

void LoaderSession::enable(QTimer* timer) {
    // Enabling a running timer leaves its course alone: only a received
    // character restarts the watchdog.
    if (!timer->isActive()) timer->start();
}

void LoaderSession::guarded(void (LoaderSession::*handler)()) {
    try {
        (this->*handler)();
    } catch (...) {
        if (!HandleException) throw;
        HandleException(std::current_exception());
    }
}

ImageReadResult LoaderSession::Flash(const QString& imagePath, const QString& portName) {
    // The watchdog runs from the press: whatever happens below, it ends the
    // attempt and restores the controls.
    enable(Timer1);
    enable(Timer2);
    emit flashButtonEnabled(false);
    portName_ = portName;

    if (imagePath.isEmpty()) return ImageReadResult::EmptyPath;
    emit controlsLocked(true);

    const ImageReadResult result = readImage(imagePath);
    if (result != ImageReadResult::Ok) return result;

    lineLost_ = false;
    if (handOver_.release) handOver_.release();
    TraceEvent(portName, QStringLiteral("line handed to the loader"));
    ComPort1->SetPort(portName);
    ComPort1->Open(); // a failure leaves here; the watchdog hands the line back
    Loader.Start(*Firmware, BlockCount);
    return ImageReadResult::Ok;
}

void LoaderSession::ComPort1RxChar(TCustomComPort*, int Count) {
    // A failed read adds nothing; the answers are compared all the same.
    for (int i = 0; i < Count; ++i) {
        const auto step = Loader.OnChar(ComPort1->ReadChar());
        const int confirmedBefore = BlockIndex;
        BlockIndex = Loader.BlockIndex();
        // An "OW" after the last block confirms nothing new.
        if (BlockIndex > confirmedBefore && BlockIndex <= BlockCount) {
            emit progress(BlockIndex, BlockCount,
                          LoaderDialogue::ProgressPercent(BlockIndex, BlockCount));
            if (BlockIndex == BlockCount) emit finished(BlockCount);
        }
        if (step == LoaderDialogue::StepResult::LeaveHandler) return;
    }
}

void LoaderSession::Timer2Timer() {
    Timer2->stop();
    Loader.OnStartRepeatTick(ComPort1->Connected());
}

void LoaderSession::EndLoaderSession() {
    Timer1->stop();
    // A loading that stopped short is said so: the boot loader may hold a
    // half-written image.
    const int confirmed = Loader.BlockIndex();
    const int blocks = Loader.BlockCount();
    if (const auto line = Loader.OnWatchdogEnd()) {
        emit logLine(QString::fromUtf8(*line));
        // It must not look like a loading still under way.
        emit labelColourChanged(LabelColour::Red);
        emit brokenOff(confirmed, blocks,
                       lineLost_ ? LoaderBreak::LineLost : LoaderBreak::SilentBootLoader);
    }
    ComPort1->Close();
    TraceEvent(portName_, QStringLiteral("line handed back to the link"));
    emit flashButtonEnabled(true);
    emit controlsLocked(false);
    if (handOver_.takeBack) handOver_.takeBack(portName_);
    emit ended();
}
