// The console's one window: its controls and their layout, the port chooser,
// and the handlers that wire buttons, the link's reports, the key file and the
// loader session to what the operator sees. The protocol lives in the layers
// below (turniket/, keys/, loader/).
#include "mainwindow.h"

#include "application.h"
#include "card_answer.h"
#include "first_paint.h"
#include "key_block.h"
#include "key_loading.h"
#include "key_route.h"
#include "loader_texts.h"
#include "key_texts.h"
#include "message_box.h"
#include "comport_texts.h"
#include "console_texts.h"
#include "report_lines.h"
#include "run_description.h"
#include "screen_fit.h"
#include "widgets.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace {
// The window's design: outer size 791 x 574 at 407, 121. The client area is
// what remains inside a standard frame and title bar.
constexpr int kLeft = 407;
constexpr int kTop = 121;
constexpr int kOuterWidth = 791;
constexpr int kOuterHeight = 574;
constexpr int kClientWidth = 783;
constexpr int kClientHeight = 540;

// After a load the key file's label stands in the free strip between the log
// pane's button and the command buttons, clear of the band at the top, and no
// wider than that strip.
constexpr QRect kKeyLabelStrip(24, 378, 466, 20);

// The design's place and size, or where part of the window would lie beyond
// the screen's free area (a small screen, a scale factor of 2) a size that
// fits, with the content scrolling, at a place just inside that area. The
// frame is taken at the design's: the real one is known only once the window
// is shown.
QRect placeOnScreen(int scrollBar) {
    const QPoint given(kLeft, kTop);
    const QSize frame(kOuterWidth - kClientWidth, kOuterHeight - kClientHeight);
    QScreen* screen = QGuiApplication::screenAt(given);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(given, QSize(kClientWidth, kClientHeight));
    const QRect available = screen->availableGeometry();
    const QSize client = FitClientSize(QSize(kClientWidth, kClientHeight), frame, scrollBar, available);
    return QRect(FitOnScreen(QRect(given, client + frame), available), client);
}

QFont designFont(int pixelHeight, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

template <typename W, typename... Args>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height,
         Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}
} // namespace

TForm1::TForm1(ConsoleDialogs dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
    if (!dialogs_.message)
        dialogs_.message = [](const QString& t, const QString& d) { ShowMessageBox(t, d); };
    if (!dialogs_.handleException)
        dialogs_.handleException = [](std::exception_ptr e) { std::rethrow_exception(e); };
    if (!dialogs_.systemPorts) dialogs_.systemPorts = AvailableSystemPorts;
    // OpenDialog1 and OpenDialog2: no filter, no initial folder.
    if (!dialogs_.chooseKeyFile)
        dialogs_.chooseKeyFile = [this] { return QFileDialog::getOpenFileName(this); };
    if (!dialogs_.chooseFirmwareFile)
        dialogs_.chooseFirmwareFile = [this] { return QFileDialog::getOpenFileName(this); };
    if (!dialogs_.chooseLogSaveFile)
        dialogs_.chooseLogSaveFile = [this] { return QFileDialog::getSaveFileName(this); };

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setFont(designFont(11));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    const QRect onScreen = placeOnScreen(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    move(onScreen.topLeft());
    resize(onScreen.size());

    // The session holds the link with the console's direction; the window
    // answers every card itself (Turniket1CardData).
    Session1 = new LinkSession(isInvers, this);
    Session1->setObjectName(QStringLiteral("Session1"));
    Turniket1 = &Session1->Link();
    Turniket1->SetPort(QStringLiteral("COM1"));

    Loader = new LoaderSession(
        LineHandOver{[this] { Turniket1->Close(); }, [this] { takeLineBack(); }}, this,
        dialogs_.loaderTimers);
    Loader->setObjectName(QStringLiteral("Loader"));

    buildControls();
    scrollControls();
    setTabOrder();
    bindHandlers();
    // The system's ports join the chooser's list once the window is on the
    // screen: listing them takes longer than building the whole window.
    AfterFirstPaint(this, [this] { ComboBox1->refreshPorts(); });
}

TForm1::~TForm1() {
    Loader->ClosePort();
    Turniket1->Close();
}

void TForm1::buildControls() {
    // In creation order: later controls lie over earlier ones.
    Shape1 = place<ShapeBand>(this, "Shape1", 16, 8, 745, 41);
    Label2 = place<MiddleElidedLabel>(this, "Label2", 0, 8, 4, 20);
    Label2->setFont(designFont(16));
    Label1 = place<QLabel>(this, "Label1", 24, 16, 84, 24, QStringLiteral("LOADER"));
    Label1->setFont(designFont(19, true));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    // On the button-face window a label would paint in ButtonText; the loader
    // sets WindowText, so the label must paint in that.
    Label1->setForegroundRole(QPalette::WindowText);

    Memo1 = place<QPlainTextEdit>(this, "Memo1", 24, 56, 553, 281);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setUndoRedoEnabled(false); // the log grows without bound; keep no undo copy
    Memo1->setTabChangesFocus(true);  // Tab moves on, as in every other control
    MemoLog = new LogPane(Memo1, dialogs_.chooseLogSaveFile,
                          [this](const QString& t, const QString& d) { showMessage(t, d); }, this);

    Button1 = place<QPushButton>(this, "Button1", 208, 352, 75, 25, QStringLiteral("Очистить"));
    Button2 = place<QPushButton>(this, "Button2", 544, 408, 75, 25, QStringLiteral("Выбрать"));
    Button3 = place<WrapButton>(this, "Button3", 72, 400, 75, 33, QStringLiteral("Одиночный вход"));
    Button8 = place<WrapButton>(this, "Button8", 280, 456, 75, 33, QStringLiteral("Закрыть выход"));
    Button4 = place<WrapButton>(this, "Button4", 176, 400, 75, 33, QStringLiteral("Постоянный вход"));
    Button5 = place<WrapButton>(this, "Button5", 280, 400, 75, 33, QStringLiteral("Закрыть вход"));
    Button6 = place<WrapButton>(this, "Button6", 72, 456, 75, 33, QStringLiteral("Одиночный выход"));
    Button7 = place<WrapButton>(this, "Button7", 176, 456, 75, 33, QStringLiteral("Постоянный выход"));
    ComboBox1 = place<PortComboBox>(this, "ComboBox1", 496, 376, 145, 21, dialogs_.systemPorts);
    ComboBox1->setEditText(QStringLiteral("COM1"));
    Button9 = place<QPushButton>(this, "Button9", 656, 112, 105, 25, QStringLiteral("Прошить ключи"));
    Edit1 = place<QLineEdit>(this, "Edit1", 632, 48, 121, 21);
    Button10 = place<WrapButton>(this, "Button10", 392, 400, 75, 33, QStringLiteral("Отключить турникет"));
    Button11 = place<WrapButton>(this, "Button11", 392, 456, 75, 33, QStringLiteral("Включить турникет"));
    Button12 = place<QPushButton>(this, "Button12", 648, 496, 107, 25, QStringLiteral("Узнать версию"));
    Button13 = place<QPushButton>(this, "Button13", 648, 456, 105, 25, QStringLiteral("Опросить турникет"));
    Button14 = place<QPushButton>(this, "Button14", 656, 80, 105, 25, QStringLiteral("Загрузить ключ"));
    CheckBox1 = place<QCheckBox>(this, "CheckBox1", 48, 504, 113, 17, QStringLiteral("Стирать оценки"));
    ClosPortBut = place<QPushButton>(this, "ClosPortBut", 520, 368, 105, 41, QStringLiteral("Закрыть порт"));
    Edit2 = place<QLineEdit>(this, "Edit2", 128, 16, 321, 21, QStringLiteral("C:\\proga.txt"));
    Edit2->setReadOnly(true);
    Button15 = place<QPushButton>(this, "Button15", 464, 16, 75, 25, QStringLiteral("Выбрать"));
    Button16 = place<QPushButton>(this, "Button16", 560, 16, 105, 25, QStringLiteral("Прошить"));
    Button17 = place<WrapButton>(this, "Button17", 536, 488, 75, 41, QStringLiteral("Проверить режим"));
    Button18 = place<WrapButton>(this, "Button18", 592, 144, 75, 49, QStringLiteral("Сброс счета карт"));
    Button19 = place<QPushButton>(this, "Button19", 600, 208, 121, 25, QStringLiteral("Открыть калитку №1"));
    Button20 = place<QPushButton>(this, "Button20", 600, 240, 121, 25, QStringLiteral("Закрыть калитку №1"));
    Button21 = place<QPushButton>(this, "Button21", 600, 272, 121, 25, QStringLiteral("Открыть калитку №2"));
    Button22 = place<QPushButton>(this, "Button22", 600, 304, 121, 25, QStringLiteral("Закрыть калитку №2"));

    for (QWidget* w : ConnectedSet()) w->setEnabled(false);
    Button16->setEnabled(false);
    // Edit1 keeps the design's place and is never shown; it holds no text.
    // The key is never a widget's text: every change of one is announced to
    // assistive technology, hidden or not. It is held in heldKey_ alone.
    // Button10, Button11 and CheckBox1 are switched like the others but never
    // shown either.
    Edit1->setVisible(false);
    Edit1->setReadOnly(true);
    Edit1->setEchoMode(QLineEdit::NoEcho);
    Edit1->setAccessibleName(QStringLiteral("Ключ"));
    Button10->setVisible(false);
    Button11->setVisible(false);
    CheckBox1->setVisible(false);
    ClosPortBut->setVisible(false);
}

void TForm1::scrollControls() {
    // The controls keep their places on a content of the design's size. Where
    // the screen is smaller, the window is too, and the content scrolls: no
    // control is cut off or out of reach.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("Content"));
    content->setFixedSize(kClientWidth, kClientHeight);
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Button);
    // In creation order, so that later controls still lie over earlier ones;
    // a control hidden by design stays hidden.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setParent(content);

    Scroller = new QScrollArea(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Scroller->setFrameShape(QFrame::NoFrame);
    Scroller->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control
    Scroller->setBackgroundRole(QPalette::Button);
    Scroller->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Scroller);
}

void TForm1::setTabOrder() {
    const QList<QWidget*> order = {Memo1,    Button1,  Button2,  Button3,     Button8,  Button4,
                                   Button5,  Button6,  Button7,  ComboBox1,   Button9,  Edit1,
                                   Button10, Button11, Button12, Button13,    Button14, CheckBox1,
                                   ClosPortBut, Edit2, Button15, Button16,    Button17, Button18,
                                   Button19, Button20, Button21, Button22};
    for (int i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> TForm1::ConnectedSet() const {
    return {Button3,  Button4,  Button5,  Button6,  Button7,  Button8,
            Button9,  Button10, Button11, Button12, Button13, Button16,
            Button17, Button19, Button20, Button21, Button22};
}

void TForm1::showException(std::exception_ptr e) {
    // The error display is a message box too: its text goes on record.
    MemoLog->Record(SessionRecordKind::Box, MessageBoxRecord(ExceptionText(e), {}));
    dialogs_.handleException(e);
}

void TForm1::bindClick(QPushButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QPushButton::clicked, this, [this, button, handler] {
        MemoLog->Record(SessionRecordKind::Operator, OperatorPressedRecord(button->objectName(), button->text()));
        inPress_ = true;
        try {
            (this->*handler)(button);
        } catch (...) {
            showException(std::current_exception());
        }
        inPress_ = false;
    });
}

void TForm1::watchPort(const TCustomComPort* port) {
    connect(port, &TCustomComPort::LineOpened, this, [this](const QString& name) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Opened, name));
    });
    connect(port, &TCustomComPort::LineClosed, this, [this](const QString& name) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Closed, name));
    });
    connect(port, &TCustomComPort::LineLost, this, [this](const QString& name) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Lost, name));
    });
}

void TForm1::onSending(const QByteArray& plain, int secretCount) {
    if (!inPress_) return; // a card's grant, the line's own traffic
    if (secretCount > 0)
        MemoLog->Record(SessionRecordKind::Operator, OperatorKeySentRecord(secretCount));
    else
        MemoLog->Record(SessionRecordKind::Operator, OperatorSentRecord(plain));
}

void TForm1::CloseLinesForEnd() {
    ending_ = true;
    Loader->Abort(); // hands the line back to the link, as the watchdog would
    Loader->ClosePort();
    Turniket1->Close();
}

void TForm1::RecordProgramStart(const QString& traceFile) {
    MemoLog->Record(SessionRecordKind::Program,
                    ProgramStartRecord(QCoreApplication::applicationVersion(), QCoreApplication::applicationPid()));
    // The system, the host, the command line and the working folder, as the
    // trace has them.
    for (const QString& record : RunDescriptionRecords({}, {}, QCoreApplication::arguments()).mid(1))
        MemoLog->Record(SessionRecordKind::Program, record);
    MemoLog->Record(SessionRecordKind::Program, SettingsFileRecord(DeploymentKeySettingsPath()));
    MemoLog->Record(SessionRecordKind::Program, TraceFileRecord(traceFile));
}

void TForm1::bindHandlers() {
    bindClick(Button1, &TForm1::Button1Click);
    bindClick(Button2, &TForm1::Button2Click);
    bindClick(ClosPortBut, &TForm1::ClosPortButClick);
    bindClick(Button18, &TForm1::Button18Click);
    bindClick(Button3, &TForm1::Button3Click);
    bindClick(Button6, &TForm1::Button6Click);
    bindClick(Button4, &TForm1::Button4Click);
    bindClick(Button7, &TForm1::Button7Click);
    bindClick(Button5, &TForm1::Button5Click);
    bindClick(Button8, &TForm1::Button8Click);
    bindClick(Button10, &TForm1::Button10Click);
    bindClick(Button11, &TForm1::Button11Click);
    bindClick(Button12, &TForm1::Button12Click);
    bindClick(Button13, &TForm1::Button13Click);
    bindClick(Button17, &TForm1::Button17Click);
    bindClick(Button19, &TForm1::Button19Click);
    bindClick(Button20, &TForm1::Button20Click);
    bindClick(Button21, &TForm1::Button21Click);
    bindClick(Button22, &TForm1::Button22Click);
    bindClick(Button14, &TForm1::Button14Click);
    bindClick(Button9, &TForm1::Button9Click);
    bindClick(Button15, &TForm1::Button15Click);
    bindClick(Button16, &TForm1::Button16Click);
    bindLoader();

    connect(Session1, &LinkSession::sessionEvent, this, &TForm1::Session1Event);
    connect(Session1, &LinkSession::openEnded, this, &TForm1::portOpenEnded);
    connect(Turniket1, &TCustomComPort::LineClosed, this, [this](const QString& name) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Closed, name));
    });
    watchPort(Loader->Port());
    connect(Turniket1, &TCustomComPort::Sending, this, &TForm1::onSending);
}

void TForm1::showMessage(const QString& text, const QString& detail) {
    MemoLog->Record(SessionRecordKind::Box, MessageBoxRecord(text, detail));
    // A box waits in an event loop of its own: what the link sends meanwhile
    // (a card's grant) is not the press's.
    if (ending_) return;
    const bool inPress = std::exchange(inPress_, false);
    dialogs_.message(text, detail);
    inPress_ = inPress;
}

QStringList TForm1::LogLines() const {
    if (Memo1->document()->isEmpty()) return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

void TForm1::AppendLog(const QString& line, SessionRecordKind kind) { MemoLog->Append(line, kind); }

void TForm1::Button1Click(QObject*) { Memo1->clear(); }

void TForm1::Button18Click(QObject*) { CardCount = 0; }

void TForm1::Button2Click(QObject*) {
    const QString name = ComboBox1->currentText();
    setWindowTitle(kCaptionPrefix + name); // set before opening, kept on failure
    // A local port opens at once; a network line connects while the window
    // stays live, with the chooser held until the outcome.
    takingLineBack_ = false;
    if (const auto done = Session1->OpenAsync(name)) return portOpenEnded(*done);
    Button2->setEnabled(false);
    ComboBox1->setEnabled(false);
    AppendLog(ConnectingLine(name));
}

void TForm1::portOpenEnded(const LinkOpenOutcome& outcome) {
    if (std::exchange(takingLineBack_, false)) return lineTakenBack(outcome);
    Button2->setEnabled(true);
    ComboBox1->setEnabled(true);
    if (outcome.failure) {
        MemoLog->Record(SessionRecordKind::Port,
                        PortRecordText(PortRecordKind::NotOpened, outcome.port, outcome.failure->explanation));
        showMessage(CannotOpenPortText(), outcome.failure->explanation);
        return;
    }
    Button2->setVisible(false);
    ComboBox1->setVisible(false);
    for (QWidget* w : ConnectedSet()) w->setEnabled(true);
    ClosPortBut->setVisible(true);
}

void TForm1::ClosPortButClick(QObject*) {
    // An opening under way is stopped below; no outcome follows it.
    takingLineBack_ = false;
    Button2->setEnabled(true);
    ComboBox1->setEnabled(true);
    Button2->setVisible(true);
    ComboBox1->setVisible(true);
    for (QWidget* w : ConnectedSet()) w->setEnabled(false);
    ClosPortBut->setVisible(false);
    Loader->ClosePort();
    Turniket1->Close();
}

void TForm1::onLineLost(const QString& portName) {
    // The device went away under the link (adapter pulled): the port is
    // already closed; say so and return to the disconnected look.
    AppendLog(PortLostLine(portName));
    ClosPortButClick(this);
}

// ----------------------------------------------------------------------------
// The window's side of the link's events: one log line per report, the
// reply to every card read, and the line's opening and loss.

void TForm1::Session1Event(const SessionEvent& Event) {
    if (const auto* report = std::get_if<LinkEvent>(&Event)) {
        // Each kind of report to its handler, most frequent first.
        if (const auto* e = std::get_if<ControlSend>(report))
            Turniket1ControlSend(Turniket1, e->SendStatus);
        else if (const auto* e = std::get_if<ControlProxod>(report))
            Turniket1ControlProxod(Turniket1, e->OpenStatus);
        else if (const auto* e = std::get_if<CardData>(report))
            Turniket1CardData(Turniket1, e->Card);
        else if (const auto* e = std::get_if<ControlReader>(report))
            Turniket1ControlReader(Turniket1, e->ReaderStatus);
        else if (const auto* e = std::get_if<ControlTurniket>(report))
            Turniket1ControlTurniket(Turniket1, e->TurniketStatus);
        else if (const auto* e = std::get_if<ControlVersion>(report))
            Turniket1ControlVersion(Turniket1, e->Ver);
        static_assert(std::variant_size_v<LinkEvent> == 6, "a link event without its handler");
    } else if (const auto* opened = std::get_if<LineOpened>(&Event)) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Opened, opened->port));
    } else if (const auto* lost = std::get_if<LineLost>(&Event)) {
        MemoLog->Record(SessionRecordKind::Port, PortRecordText(PortRecordKind::Lost, lost->port));
        onLineLost(lost->port);
    }
}

// Each adds its line, if its status has one, to the log.
void TForm1::Turniket1ControlSend(QObject*, TSendStatus SendStatus) {
    MemoLog->Append(SendLine(SendStatus), SessionRecordKind::Report);
}

void TForm1::Turniket1ControlProxod(QObject*, TOpenStatus OpenStatus) {
    MemoLog->Append(OpenLine(OpenStatus), SessionRecordKind::Report);
}

void TForm1::Turniket1ControlReader(QObject*, TReaderStatus ReaderStatus) {
    MemoLog->Append(ReaderLine(ReaderStatus), SessionRecordKind::Report);
}

void TForm1::Turniket1ControlTurniket(QObject*, TTurniketStatus TurniketStatus) {
    MemoLog->Append(TurniketLine(TurniketStatus), SessionRecordKind::Report);
}

void TForm1::Turniket1ControlVersion(QObject*, const std::string& Ver) {
    MemoLog->Append(VersionLine(Ver), SessionRecordKind::Report);
}

void TForm1::Turniket1CardData(QObject*, const TCardDataArgs& Card) {
    ++CardCount; // every card event counts, a damaged read too
    MemoLog->Append(CardLine(CardCount, Card), SessionRecordKind::Report);
    // The reply goes out after the line, nested inside the link's parser: a
    // grant empties the link's buffer, and what is still waiting is parsed
    // from there.
    AnswerCard(*Turniket1, Card, CheckBox1->isChecked());
}

// ----------------------------------------------------------------------------
// "Загрузить ключ" reads and decrypts a key file into heldKey_; "Прошить
// ключи" writes the held key into the controller. heldKey_ is the one place
// the key is kept (in memory of its own, see held_key.h): no widget's text,
// accessible name or description holds it, and every other copy is wiped
// after use.

void TForm1::Button14Click(QObject*) {
    // The deployment's table and key are checked first: without them no key
    // file can be read, and the operator need not pick one in vain.
    const KeySettingsResult settings =
        dialogs_.keySettings ? dialogs_.keySettings() : LoadDeploymentKeySettings();
    if (!settings.ok) {
        showMessage(QString::fromStdString(KeyRefusalText(settings.refused)));
        return;
    }

    const QString path = dialogs_.chooseKeyFile ? dialogs_.chooseKeyFile() : QString();
    if (path.isEmpty()) return; // dialog cancelled

    KeyLoadResult result = LoadKeyFile(path, settings.settings);
    // The file's name and hash only: never what it holds.
    MemoLog->Record(SessionRecordKind::File,
                    KeyFileRecord(QFileInfo(path).absoluteFilePath(), result.status == KeyLoadStatus::Ok, result.fileSha256));
    if (result.status == KeyLoadStatus::ReadFailed)
        throw std::runtime_error(KeyRefusalText(result.refused));
    if (result.status != KeyLoadStatus::Ok) {
        showMessage(QString::fromStdString(KeyRefusalText(result.refused)));
        return;
    }
    showKeyFileLabel(QFileInfo(path).absoluteFilePath());
    HoldKey(std::move(result.heldKey)); // the previous key is wiped
}

void TForm1::HoldKey(HeldKey key) { heldKey_ = std::move(key); }

void TForm1::showKeyFileLabel(const QString& path) {
    Label2->setText(kKeyLoadedFrom + path);
    Label2->setToolTip(path);
    // Its width follows its text up to the strip's; a longer path is
    // shortened in the middle on the screen, and the tooltip gives it whole.
    Label2->adjustSize();
    Label2->setGeometry(kKeyLabelStrip.x(), kKeyLabelStrip.y(),
                        std::min(Label2->width(), kKeyLabelStrip.width()), kKeyLabelStrip.height());
}

void TForm1::Button9Click(QObject*) {
    const KeyBlockResult block = BuildKeyBlock(heldKey_.Text());
    if (block.status != KeyBlockStatus::Ok) {
        AppendLog(QString::fromUtf8(KeyBlockStatusText(block.status)));
        return;
    }
    if (const KeyRouteCheck route = Turniket1->AskKeyRoute(); route.route != KeyRoute::Allowed)
        return AppendLog(KeyRouteRefusalText(route));
    Turniket1->WriteMifareKey(block.block);
}

// ----------------------------------------------------------------------------
// The "LOADER" strip: "Выбрать" picks the image file, "Прошить" hands it to the
// loader session, which borrows the line from the link for the boot-loader
// dialogue and gives it back when the controller falls silent. Here the
// session's reports become log lines, the label's colour and the buttons' state.

QList<QWidget*> TForm1::loaderLockedSet() const {
    return {Button3,  Button4,  Button5,  Button6,  Button7,  Button8,  Button9,
            Button10, Button11, Button12, Button13, Button17, Button19, Button20};
}

namespace {
// The "LOADER" label: green after "APL", yellow while progress is reported,
// red when a loading stopped short.
const QColor kAppliedGreen(0, 128, 0);
const QColor kProgressYellow(255, 255, 0);
const QColor kBrokenOffRed(255, 0, 0);
} // namespace

void TForm1::bindLoader() {
    Loader->HandleException = std::bind_front(&TForm1::showException, this);
    connect(Loader, &LoaderSession::loaderEvent, this, &TForm1::onLoaderEvent);
    connect(Loader, &LoaderSession::attemptEnded, this, &TForm1::onAttemptEnded);
}

void TForm1::onLoaderEvent(const LoaderEvent& event) {
    switch (event.kind) {
    case LoaderEventKind::BootLoaderReady:
        Button16->setEnabled(false); // no second press while the boot loader listens
        break;
    case LoaderEventKind::Applied:
        setLoaderLabelColour(kAppliedGreen);
        break;
    case LoaderEventKind::BlockConfirmed:
        setLoaderLabelColour(kProgressYellow);
        break;
    case LoaderEventKind::LineLost:
        AppendLog(PortLostLine(Loader->PortName()));
        break;
    default:
        break;
    }
    const std::string line = LoaderLogLine(event);
    if (!line.empty()) AppendLog(QString::fromStdString(line));
}

void TForm1::onAttemptEnded(const LoaderOutcome& outcome) {
    MemoLog->Record(SessionRecordKind::Loader, LoaderOutcomeRecord(outcome));
    if (outcome.kind == LoaderOutcome::Kind::BrokenOff) {
        // The boot loader may hold a half-written image: it must not look
        // like a loading still under way.
        AppendLog(QString::fromStdString(LoaderEndLine(outcome)));
        setLoaderLabelColour(kBrokenOffRed);
    }
    Button16->setEnabled(true);
    lockForLoading(false);
}

void TForm1::setLoaderLabelColour(const QColor& colour) {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, colour);
    Label1->setPalette(p);
}

void TForm1::lockForLoading(bool locked) {
    for (QWidget* w : loaderLockedSet()) w->setEnabled(!locked);
    ClosPortBut->setVisible(!locked);
    if (!locked) {
        // The end of a session leaves the connected look, even when the link
        // does not reopen.
        Button2->setVisible(false);
        ComboBox1->setVisible(false);
    }
}

void TForm1::takeLineBack() {
    // The link goes back to the port the chooser names now: the operator may
    // have connected elsewhere while the attempt ran.
    // A network line connects while the window stays live.
    const QString name = ComboBox1->currentText();
    takingLineBack_ = false;
    if (const auto done = Session1->OpenAsync(name)) return lineTakenBack(*done);
    takingLineBack_ = true;
    AppendLog(ConnectingLine(name));
}

void TForm1::lineTakenBack(const LinkOpenOutcome& outcome) {
    if (outcome.failure) showMessage(kLineNotTakenBack, outcome.failure->explanation);
}

void TForm1::Button15Click(QObject*) {
    const QString path = dialogs_.chooseFirmwareFile ? dialogs_.chooseFirmwareFile() : QString();
    if (path.isEmpty()) return;
    MemoLog->Record(SessionRecordKind::Operator, OperatorChoseImageRecord(path));
    Edit2->setText(path);
}

void TForm1::Button16Click(QObject*) {
    // The watchdog runs from the press: whatever happens below, it ends the
    // attempt and restores the controls.
    Loader->BeginAttempt();
    Button16->setEnabled(false);
    const QString path = Edit2->text();
    if (path.isEmpty()) {
        showMessage(QString::fromUtf8(ImageReadMessage(ImageReadResult::EmptyPath)));
        return;
    }
    lockForLoading(true);
    const ImageFileReading reading = ReadImageFile(path, dialogs_.openFirmwareFile);
    MemoLog->Record(SessionRecordKind::File, ImageFileRecord(path, reading));
    if (reading.result == ImageReadResult::ReadError) // after the probe: the general error box
        throw std::runtime_error(std::string(ImageReadMessage(reading.result)) + "\n" +
                                 reading.systemError.toStdString());
    if (reading.result != ImageReadResult::Ok) {
        showMessage(QString::fromUtf8(ImageReadMessage(reading.result)));
        return;
    }
    MemoLog->Record(SessionRecordKind::Loader, LoaderStartRecord(path, ComboBox1->currentText(), reading.blockCount));
    // A loader port that will not open leaves here for the error display; a
    // network line's failure goes there from the event loop.
    const QString port = ComboBox1->currentText();
    Loader->Start(reading.image, reading.blockCount, port, LoaderPortOpening::EventLoop);
    if (Loader->PortOpening()) AppendLog(ConnectingLine(port));
}
