// The console's one window: the log pane, the command buttons, the port
// chooser, the key buttons and the "LOADER" strip. It wires buttons, timers
// and log lines to the link, the key reader and the loader dialogue; the
// protocol itself lives in those.
#pragma once

#include "comport.h"
#include "key_loading.h"
#include "image_file.h"
#include "loader_session.h"
#include "log_pane.h"
#include "link_session.h"
#include "turniket.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class PortComboBox;
class ShapeBand;
class WrapButton;
class QPushButton;
class QScrollArea;

// What the window asks of the desktop. Tests replace these to record what the
// operator would see and to answer the file dialogs.
struct ConsoleDialogs {
    // A modal message box with one OK button; detail, when given, says why.
    std::function<void(const QString& text, const QString& detail)> message;
    // The open-file dialogs; an empty result means "cancelled".
    std::function<QString()> chooseKeyFile;
    std::function<QString()> chooseFirmwareFile;
    // Where "Сохранить журнал…" saves the pane; empty means "cancelled".
    std::function<QString()> chooseLogSaveFile;
    // The application's default error display for an exception from a handler.
    std::function<void(std::exception_ptr)> handleException;
    // The serial ports the system reports, for the port chooser's list.
    std::function<QStringList()> systemPorts;
    // The deployment's key settings (substitution table and key-file key),
    // read when "Загрузить ключ" is pressed.
    std::function<KeySettingsResult()> keySettings;
    // Opens the firmware file "Прошить" reads; unset, the system's files.
    ImageFileOpener openFirmwareFile;
    // The loader's watchdog and start-repeat timer; unset, Qt timers.
    SessionTimerFactory loaderTimers;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption =
        QStringLiteral("Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б  ");
    static inline const QString kCaptionPrefix =
        QStringLiteral("Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б   ");

    explicit TForm1(ConsoleDialogs dialogs = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the operator's manual names them.
    ShapeBand* Shape1;
    QLabel* Label2;
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QPushButton* Button2;
    WrapButton* Button3;
    WrapButton* Button8;
    WrapButton* Button4;
    WrapButton* Button5;
    WrapButton* Button6;
    WrapButton* Button7;
    PortComboBox* ComboBox1;
    QPushButton* Button9;
    QLineEdit* Edit1;
    WrapButton* Button10;
    WrapButton* Button11;
    QPushButton* Button12;
    QPushButton* Button13;
    QPushButton* Button14;
    QCheckBox* CheckBox1;
    QPushButton* ClosPortBut;
    QLineEdit* Edit2;
    QPushButton* Button15;
    QPushButton* Button16;
    WrapButton* Button17;
    WrapButton* Button18;
    QPushButton* Button19;
    QPushButton* Button20;
    QPushButton* Button21;
    QPushButton* Button22;

    // Holds every control above at its place and scrolls them where the
    // screen is smaller than the window.
    QScrollArea* Scroller;

    // Non-visual components. The link, held by its session.
    LinkSession* Session1;
    TTurniket* Turniket1;
    // The firmware loading: the loader port and its two timers.
    LoaderSession* Loader;

    std::int32_t CardCount = 0;

    // The 17 buttons switched by connecting and disconnecting, in their order.
    QList<QWidget*> ConnectedSet() const;
    // Every line of the log pane.
    QStringList LogLines() const;
    void AppendLog(const QString& line, SessionRecordKind kind = SessionRecordKind::Pane);
    // The session file's first records once it is on: the program's version,
    // the key settings file it would read, and where the byte trace goes
    // (empty: no trace).
    void RecordProgramStart(const QString& traceFile);
    // The end of the run: a loading under way is broken off and its line
    // handed back to the link, then every port is closed. No box is shown
    // from here on (nobody may be there to answer it); the session file
    // still records what a box would have said.
    void CloseLinesForEnd();
    // The pane's keeper: the session file, the pane's cap, saving. The
    // session file is off until the program starts it.
    LogPane* MemoLog;

    // Handlers.
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void ClosPortButClick(QObject* Sender);
    void Button18Click(QObject* Sender);
    void Button3Click(QObject*) { Turniket1->SingleEntry(); }
    void Button6Click(QObject*) { Turniket1->SingleExit(); }
    void Button4Click(QObject*) { Turniket1->PermanentEntry(); }
    void Button7Click(QObject*) { Turniket1->PermanentExit(); }
    void Button5Click(QObject*) { Turniket1->CloseEntry(); }
    void Button8Click(QObject*) { Turniket1->CloseExit(); }
    void Button10Click(QObject*) { Turniket1->LockTurniket(); }
    void Button11Click(QObject*) { Turniket1->UnlockTurniket(); }
    void Button12Click(QObject*) { Turniket1->RequestVersion(); }
    void Button13Click(QObject*) { Turniket1->PollTurniket(); }
    void Button17Click(QObject*) { Turniket1->RequestMode(); }
    void Button19Click(QObject*) { Turniket1->OpenGate1(); }
    void Button20Click(QObject*) { Turniket1->CloseGate1(); }
    void Button21Click(QObject*) { Turniket1->OpenGate2(); }
    void Button22Click(QObject*) { Turniket1->CloseGate2(); }
    // Firmware loading.
    void Button15Click(QObject* Sender);
    void Button16Click(QObject* Sender);
    // Key file and key flashing.
    void Button14Click(QObject* Sender);
    void Button9Click(QObject* Sender);
    // The key "Прошить ключи" writes, as "Загрузить ключ" leaves it (the
    // previous one wiped); tests give one that no key file can give.
    void HoldKey(HeldKey key);
    // The held key's digits, for tests: empty until a key is loaded.
    std::string_view HeldKeyDigits() const { return heldKey_.Text(); }

    // The session's stream: each report to the handler of its kind, the
    // line's opening and loss to the session file and the controls.
    void Session1Event(const SessionEvent& Event);
    // The link's events: each adds its line to the log, if its status has
    // one; a card read is also counted and answered at once.
    void Turniket1ControlSend(QObject* Sender, TSendStatus SendStatus);
    void Turniket1ControlProxod(QObject* Sender, TOpenStatus OpenStatus);
    void Turniket1ControlReader(QObject* Sender, TReaderStatus ReaderStatus);
    void Turniket1ControlTurniket(QObject* Sender, TTurniketStatus TurniketStatus);
    void Turniket1ControlVersion(QObject* Sender, const std::string& Ver);
    void Turniket1CardData(QObject* Sender, const TCardDataArgs& Card);

private:
    void buildControls();
    void scrollControls();
    // "Загружен ключ " and the key file's full path.
    void showKeyFileLabel(const QString& path);
    void bindHandlers();
    void setTabOrder();
    void onLineLost(const QString& portName);
    // The end of Button2Click's opening: the connected look, or the box.
    void portOpenEnded(const LinkOpenOutcome& outcome);
    // The end of takeLineBack's opening: the box when it failed.
    void lineTakenBack(const LinkOpenOutcome& outcome);
    // An exception from a handler: on record, then the application's error
    // display.
    void showException(std::exception_ptr e);
    void bindClick(QPushButton* button, void (TForm1::*handler)(QObject*));
    // The session file's records of a port's opening, closing and loss.
    void watchPort(const TCustomComPort* port);
    void onSending(const QByteArray& plain, int secretCount);
    void showMessage(const QString& text, const QString& detail = {});
    void bindLoader();
    void lockForLoading(bool locked);
    void onLoaderEvent(const LoaderEvent& event);
    void onAttemptEnded(const LoaderOutcome& outcome);
    void setLoaderLabelColour(const QColor& colour);
    void takeLineBack();
    // The buttons a loading disables and its end enables again; the gate-2
    // buttons are not among them.
    QList<QWidget*> loaderLockedSet() const;

    ConsoleDialogs dialogs_;
    // The loaded key. It was once Edit1's text; it stays out of every widget,
    // since each change of a widget's text is announced to assistive technology.
    HeldKey heldKey_;
    // While an operator's press runs: what the link sends is recorded as
    // what the press sent.
    bool inPress_ = false;
    // The run is ending (CloseLinesForEnd): boxes are recorded, not shown.
    bool ending_ = false;
    // The link's opening under way is the line's return after a loading.
    bool takingLineBack_ = false;
};

