// The "LOADER" strip: "Выбрать" picks the image file, "Прошить" reads it and
// hands the line from the link to the loader port for the boot-loader dialogue;
// the watchdog hands it back when the controller falls silent.
#include "byte_trace.h"
#include "mainwindow.h"
#include "open_failure_reason.h"
#include "widgets.h"

#include <QPalette>

#include <filesystem>
#include <stdexcept>

QList<QWidget*> TForm1::loaderLockedSet() const {
    return {Button3,  Button4,  Button5,  Button6,  Button7,  Button8,  Button9,
            Button10, Button11, Button12, Button13, Button17, Button19, Button20};
}

LoaderHooks TForm1::loaderHooks() {
    LoaderHooks h;
    h.send = [this](const std::uint8_t* data, std::size_t size) {
        ComPort1->Write(data, int(size));
    };
    h.log = [this](const std::string& line) { AppendLog(QString::fromUtf8(line)); };
    h.setLabelColour = [this](LabelColour colour) {
        const LabelRgb rgb = RgbOf(colour);
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, QColor(rgb.red, rgb.green, rgb.blue));
        Label1->setPalette(p);
    };
    h.disableFlashButton = [this] { Button16->setEnabled(false); };
    h.stopStartRepeatTimer = [this] { Timer2->stop(); };
    h.restartWatchdog = [this] { Timer1->start(); };
    return h;
}

void TForm1::Button15Click(QObject*) {
    const QString path = dialogs_.chooseFirmwareFile ? dialogs_.chooseFirmwareFile() : QString();
    if (!path.isEmpty()) Edit2->setText(path);
}

void TForm1::Button16Click(QObject*) {
    // The watchdog runs from the press: whatever happens below, it restores
    // the controls 2000 ms later.
    Timer1->start();
    Timer2->start();
    Button16->setEnabled(false);

    const QString path = Edit2->text();
    if (path.isEmpty()) {
        showMessage(QStringLiteral("Не указаны файлы!!!"));
        return;
    }
    for (QWidget* w : loaderLockedSet()) w->setEnabled(false);
    ClosPortBut->setVisible(false);

    const ImageReadResult result = ReadFirmwareFile(
        std::filesystem::path(path.toStdU16String()), *Firmware, BlockCount, BlockIndex);
    if (result == ImageReadResult::ReadError) // a failure after the probe: the general error box
        throw std::runtime_error(std::string(ImageReadMessage(result)));
    if (result != ImageReadResult::Ok) {
        showMessage(QString::fromUtf8(ImageReadMessage(result)));
        return;
    }
    startLoading();
}

void TForm1::startLoading() {
    Turniket1->Close();
    TraceEvent(ComboBox1->currentText(), QStringLiteral("line handed to the loader"));
    ComPort1->SetPort(ComboBox1->currentText());
    ComPort1->Open(); // a failure goes to the error display; the watchdog reopens the link
    Loader.Start(*Firmware, BlockCount);
}

void TForm1::ComPort1RxChar(TCustomComPort*, int Count) {
    // A failed read adds nothing; the answers are compared all the same.
    for (int i = 0; i < Count; ++i) {
        const auto step = Loader.OnChar(ComPort1->ReadChar());
        BlockIndex = Loader.BlockIndex();
        if (step == LoaderDialogue::StepResult::LeaveHandler) return;
    }
}

void TForm1::Timer2Timer(QObject*) {
    Timer2->stop();
    Loader.OnStartRepeatTick(ComPort1->Connected());
}

void TForm1::Timer1Timer(QObject*) { EndLoaderSession(); }

void TForm1::EndLoaderSession() {
    Timer1->stop();
    // A loading that stopped short is said so: the boot loader may hold a
    // half-written image.
    if (const auto brokenOff = Loader.OnWatchdogEnd()) AppendLog(QString::fromUtf8(*brokenOff));
    try {
        ComPort1->Close();
        TraceEvent(ComboBox1->currentText(), QStringLiteral("line handed back to the link"));
        Button2->setVisible(false);
        ComboBox1->setVisible(false);
        Button16->setEnabled(true);
        for (QWidget* w : loaderLockedSet()) w->setEnabled(true);
        ClosPortBut->setVisible(true);
        const QString name = ComboBox1->currentText();
        if (Turniket1->Port() != name) Turniket1->SetPort(name);
        Turniket1->Open();
    } catch (const EComPort& e) {
        showMessage(QStringLiteral("!!!"), OpenFailureReason(e, ComboBox1->currentText()));
    } catch (const std::exception& e) {
        showMessage(QStringLiteral("!!!"), QString::fromUtf8(e.what()));
    }
}
