// A window under test with what the operator would see recorded: message
// boxes, the default error display, and a pseudo-terminal playing the
// controller on the chosen port.
#pragma once

#include "application.h"
#include "manual_timers.h"
#include "mainwindow.h"
#include "pty_peer.h"
#include "widgets.h"

#include <QTest>

#include <memory>

struct ShownMessage {
    QString text;
    QString detail;
};

struct WindowFixture {
    std::unique_ptr<PtyPeer> line = std::make_unique<PtyPeer>();
    QList<ShownMessage> messages;
    QStringList errors; // the default error display
    QString keyFile;
    QString firmwareFile;
    QString logSaveFile; // where "Сохранить журнал…" saves; empty: cancelled
    std::function<KeySettingsResult()> keySettings;
    // Opens the firmware file "Прошить" reads; unset, the system's files.
    ImageFileOpener firmwareOpener;
    // The loader's timers, when the test fires them (see the constructor).
    ManualTimers loaderTimers;
    std::unique_ptr<TForm1> form;

    // With manualLoaderTimers the loader's watchdog and start repeat fire
    // only when the test says so (loaderTimers); otherwise they are Qt's.
    explicit WindowFixture(bool manualLoaderTimers = false) {
        ConsoleDialogs d;
        d.message = [this](const QString& t, const QString& detail) {
            messages.append({t, detail});
        };
        d.handleException = [this](std::exception_ptr e) { errors << ExceptionText(e); };
        d.chooseKeyFile = [this] { return keyFile; };
        d.chooseFirmwareFile = [this] { return firmwareFile; };
        d.chooseLogSaveFile = [this] { return logSaveFile; };
        d.systemPorts = [] { return QStringList{}; };
        d.keySettings = [this] {
            return keySettings ? keySettings() : LoadDeploymentKeySettings();
        };
        d.openFirmwareFile = [this](const QString& path) {
            return firmwareOpener ? firmwareOpener(path) : OpenSystemImageFile(path);
        };
        if (manualLoaderTimers) d.loaderTimers = loaderTimers.Factory();
        form = std::make_unique<TForm1>(d);
        if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
            app->ShowException = [this](const QString& m) { errors << m; };
    }

    // Chooses the pseudo-terminal and presses "Выбрать".
    void connect() {
        form->ComboBox1->setEditText(line->slavePath());
        form->Button2->click();
    }

    // Lets queued notifications run until the log has `count` lines.
    bool waitForLogLines(int count, int timeoutMs = 3000) {
        return QTest::qWaitFor([&] { return form->LogLines().size() >= count; }, timeoutMs);
    }

    void send(const QByteArray& bytes) { QVERIFY(line->write(bytes)); }

    // The key the window holds, as its digits; empty before a load.
    QString heldKey() const {
        const std::string_view digits = form->HeldKeyDigits();
        return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
    }
};
