// Firmware loading through the real window: its wiring only. How the loader
// session's events reach the log pane and the "LOADER" label, how its buttons
// follow a loading, and which port the line goes back to, with a
// pseudo-terminal playing the controller's boot loader on the chosen port.
// The dialogue itself, case by case, is tested on the session alone
// (tests/loader/tst_loader_session.cpp).
//
// Most tests fire the loader's watchdog and start repeat themselves; a few
// let the real 1000 and 2000 ms pass.
#include "window_fixture.h"

#include "scripted_loading.h"

#include <QColor>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <functional>

namespace {

const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QString kFinished = QStringLiteral("Loading is finished!!!!");

QString brokenOff(int confirmed, int blocks) {
    return QStringLiteral("Загрузка прервана: подтверждено блоков %1 из %2")
        .arg(confirmed)
        .arg(blocks);
}

// The buttons a loading disables and its end enables again; the gate-2
// buttons are not among them.
const QStringList kLockedByLoading = {
    QStringLiteral("Button3"),  QStringLiteral("Button4"),  QStringLiteral("Button5"),
    QStringLiteral("Button6"),  QStringLiteral("Button7"),  QStringLiteral("Button8"),
    QStringLiteral("Button9"),  QStringLiteral("Button10"), QStringLiteral("Button11"),
    QStringLiteral("Button12"), QStringLiteral("Button13"), QStringLiteral("Button17"),
    QStringLiteral("Button19"), QStringLiteral("Button20")};

enum class Clock { Manual, Real };

struct LoaderFixture : WindowFixture, ScriptedLoading {
    QColor startColour;

    explicit LoaderFixture(Clock clock = Clock::Manual)
        : WindowFixture(clock == Clock::Manual),
          ScriptedLoading([this]() -> PtyPeer& { return *line; },
                          [this]() -> const LoaderSession& { return *form->Loader; },
                          [this]() -> ManualTimers& { return loaderTimers; }) {
        startColour = labelColour();
    }

    QColor labelColour() const { return form->Label1->palette().color(QPalette::WindowText); }

    // Chooses the file with the strip's "Выбрать" and presses "Прошить".
    void flash(const QString& path) {
        firmwareFile = path;
        form->Button15->click();
        form->Button16->click();
    }

    QWidget* widget(const QString& name) const { return form->findChild<QWidget*>(name); }
};

// During a loading: the command buttons and "Прошить" disabled, "Закрыть порт" hidden.
void verifyLoadingLook(LoaderFixture& fx) {
    TForm1& f = *fx.form;
    for (const QString& name : kLockedByLoading)
        QVERIFY2(!fx.widget(name)->isEnabled(), qPrintable(name));
    QVERIFY(!f.Button16->isEnabled());
    QVERIFY(!f.ClosPortBut->isVisibleTo(&f));
    QVERIFY(!f.Button2->isVisibleTo(&f));
    QVERIFY(!f.ComboBox1->isVisibleTo(&f));
}

// After the watchdog: connected look, command buttons and "Прошить" enabled.
void verifyRestoredLook(LoaderFixture& fx) {
    TForm1& f = *fx.form;
    for (const QString& name : kLockedByLoading)
        QVERIFY2(fx.widget(name)->isEnabled(), qPrintable(name));
    QVERIFY(f.Button16->isEnabled());
    QVERIFY(f.ClosPortBut->isVisibleTo(&f));
    QVERIFY(!f.Button2->isVisibleTo(&f));
    QVERIFY(!f.ComboBox1->isVisibleTo(&f));
    QVERIFY(!f.Loader->Running());
    QVERIFY(!f.Loader->PortOpen());
}

void verifyDisconnectedLook(TForm1& f) {
    QVERIFY(f.Button2->isVisibleTo(&f));
    QVERIFY(f.ComboBox1->isVisibleTo(&f));
    QVERIFY(!f.ClosPortBut->isVisibleTo(&f));
    for (QWidget* w : f.ConnectedSet())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
}

} // namespace

class WindowLoaderTest : public QObject {
    Q_OBJECT
private slots:
    // ---- Image files refused before anything is sent ----

    void refusedImageShowsItsMessageAndSendsNothing_data() {
        QTest::addColumn<QString>("kind"); // "file", "missing", "folder" or "empty path"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("locksButtons");

        const QByteArray good = hexLine(blockBytes(0));
        QByteArray withG = good;
        withG[100] = 'G';
        // One row per kind of path; the loader session's tests hold every refusal.
        const QString format = QStringLiteral("Неверный формат файла!!!");
        const QString unreadable = QStringLiteral("Не возможно прочитать файл!!!");
        QTest::newRow("a G among the digits") << "file" << withG + "\r\n" << format << true;
        // A Ctrl-Z at the start of line 2 of 3 is no end mark: the file is
        // refused, not loaded as its first block.
        QTest::newRow("a stray Ctrl-Z before line 2")
            << "file" << good + "\r\n\x1a" + hexLine(blockBytes(1)) + "\r\n" + hexLine(blockBytes(2)) + "\r\n"
            << QStringLiteral("Левый файл!!!") << true;
        QTest::newRow("a folder") << "folder" << QByteArray() << unreadable << true;
        // The path is checked before the buttons are touched.
        QTest::newRow("empty path")
            << "empty path" << QByteArray() << QStringLiteral("Не указаны файлы!!!") << false;
    }
    void refusedImageShowsItsMessageAndSendsNothing() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(bool, locksButtons);

        LoaderFixture fx;
        fx.connect();
        // A previous loading of 3 blocks that got one block in before the
        // watchdog ended it.
        fx.flash(fx.image(3));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPMOKOW"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)));
        fx.endByWatchdog();
        QCOMPARE(fx.labelColour(), kRed);
        fx.form->Button1->click();
        QVERIFY(fx.form->Turniket1->Connected());

        QString path;
        if (kind == "file")
            path = fx.writeFile(QStringLiteral("refused.txt"), content);
        else if (kind == "missing")
            path = fx.dir.filePath(QStringLiteral("no-such-image.txt"));
        else if (kind == "folder")
            path = fx.dir.path();
        if (kind == "empty path") {
            fx.form->Edit2->setText(QString()); // the file dialog never gives one
        } else {
            fx.firmwareFile = path;
            fx.form->Button15->click();
        }
        fx.form->Button16->click();

        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, message);
        QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.join('\n')));
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(!fx.form->Loader->PortOpen());
        QVERIFY(fx.form->Loader->Running());
        QVERIFY(!fx.form->Button16->isEnabled());
        for (const QString& name : kLockedByLoading)
            QVERIFY2(fx.widget(name)->isEnabled() == !locksButtons, qPrintable(name));
        QCOMPARE(fx.form->ClosPortBut->isVisibleTo(fx.form.get()), !locksButtons);

        // The link stays connected: a gate-2 button, which the refusal leaves
        // enabled, still reaches the controller.
        QVERIFY(fx.form->Turniket1->Connected());
        fx.form->Button21->click();
        COMPARE_SENT(fx, "AO2");

        fx.endByWatchdog();
        verifyRestoredLook(fx);
        QVERIFY(fx.form->Turniket1->Connected());
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.form->LogLines(), QStringList()); // no loading was broken off
        fx.form->Button3->click();
        COMPARE_SENT(fx, "A20");
    }

    void refusedImageButtonsComeBackWhenTheWatchdogFires() {
        // Here the timers run their real course: the start repeat finds the
        // loader port closed and sends nothing, the watchdog restores the controls.
        LoaderFixture fx(Clock::Real);
        fx.connect();
        fx.flash(fx.writeFile(QStringLiteral("short.txt"), hexLine(blockBytes(0)).left(535)));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, QStringLiteral("Левый файл!!!"));
        QVERIFY(fx.form->Loader->Running());
        verifyLoadingLook(fx);

        QTRY_VERIFY_WITH_TIMEOUT(fx.form->Button3->isEnabled(), 5000);
        verifyRestoredLook(fx);
        QVERIFY(fx.form->Turniket1->Connected());
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(fx.errors.isEmpty());
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.form->LogLines(), QStringList());
    }

    // ---- The dialogue with the boot loader ----

    void wholeLoadingSendsEveryBlockExactly_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("firstLines");
        QTest::addColumn<QStringList>("lastLines");
        const QStringList eight = {"Loading is 12%", "Loading is 25%", "Loading is 38%",
                                   "Loading is 50%", "Loading is 62%", "Loading is 75%",
                                   "Loading is 88%", kFinished};
        QTest::newRow("1 block: no progress line")
            << 1 << QStringList{kFinished} << QStringList{kFinished};
        QTest::newRow("8 blocks") << 8 << eight << eight;
        QTest::newRow("200 blocks: 1 of 200 is 0 per cent, a half to even")
            << 200 << QStringList{"Loading is 0%", "Loading is 1%"}
            << QStringList{"Loading is 100%", kFinished};
    }
    void wholeLoadingSendsEveryBlockExactly() {
        QFETCH(int, blocks);
        QFETCH(QStringList, firstLines);
        QFETCH(QStringList, lastLines);

        LoaderFixture fx;
        fx.connect();
        fx.flash(fx.image(blocks));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(!fx.form->Turniket1->Connected());
        QVERIFY(fx.form->Loader->PortOpen());
        QCOMPARE(fx.form->Loader->PortName(), fx.line->slavePath());

        QVERIFY(fx.answer("SPM"));
        QVERIFY(!fx.form->Button16->isEnabled());
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        for (int b = 0; b < blocks; ++b) {
            QVERIFY(fx.answer("OK"));
            COMPARE_SENT(fx, checkAndData(blockBytes(b)));
            QVERIFY(fx.answer("OW"));
            COMPARE_SENT(fx, b + 1 < blocks ? headFrame(blockBytes(b + 1)) : QByteArray("SPE"));
            if (b == 0) {
                QCOMPARE(fx.labelColour(), blocks > 1 ? kYellow : fx.startColour);
                verifyLoadingLook(fx);
            }
        }
        VERIFY_NOTHING_SENT(fx);

        const QStringList log = fx.form->LogLines();
        QCOMPARE(log.size(), blocks); // a progress line per block but the last, then the end
        QCOMPARE(log.mid(0, firstLines.size()), firstLines);
        QCOMPARE(log.mid(log.size() - lastLines.size()), lastLines);
        QCOMPARE(fx.labelColour(), blocks > 1 ? kYellow : fx.startColour);

        // A finished loading is not reported as broken off, however often the
        // watchdog fires.
        fx.endByWatchdog();
        fx.loaderTimers.Watchdog().Fire();
        QCOMPARE(fx.form->LogLines(), log);
        QCOMPARE(fx.labelColour(), blocks > 1 ? kYellow : fx.startColour); // finished: not red
        verifyRestoredLook(fx);
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());
    }

    void appliedTurnsTheLabelGreen() {
        LoaderFixture fx;
        fx.connect();
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));

        QVERIFY(fx.answer("APLOK"));
        QCOMPARE(fx.labelColour(), kGreen);
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.form->LogLines().isEmpty());
        // Progress turns it yellow again.
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));
        QCOMPARE(fx.labelColour(), kYellow);
    }

    void refusalsAreLoggedAndTheBrokenOffLoadingTurnsTheLabelRed_data() {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("NC") << QByteArray("SPMNC")
                            << QStringList{"Wrong CRC Gamm!!", brokenOff(0, 2)};
        QTest::newRow("ND") << QByteArray("SPMOKND")
                            << QStringList{"Wrong CRC DATA!!", brokenOff(0, 2)};
        QTest::newRow("NW") << QByteArray("SPMOKOWOKNW")
                            << QStringList{"Loading is 50%", "Error Programm Data!!", brokenOff(1, 2)};
    }
    void refusalsAreLoggedAndTheBrokenOffLoadingTurnsTheLabelRed() {
        QFETCH(QByteArray, answers);
        QFETCH(QStringList, log);
        LoaderFixture fx;
        fx.connect();
        fx.flash(fx.image(2));
        for (char c : answers) QVERIFY(fx.answer(QByteArray(1, c)));
        fx.endByWatchdog();
        QCOMPARE(fx.form->LogLines(), log);
        QCOMPARE(fx.labelColour(), kRed);
        verifyRestoredLook(fx);
        QVERIFY(fx.form->Turniket1->Connected());
    }

    void noReadyAnswerRepeatsTheStartOnceAndGivesTheLineBack() {
        // Real timers: "ASP" at the press and 1000 ms later, the link back
        // 2000 ms after the press.
        LoaderFixture fx(Clock::Real);
        fx.connect();
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(!fx.form->Turniket1->Connected());
        QCOMPARE(fx.line->readExactly(3, 3000), QByteArray("ASP"));
        QTRY_VERIFY_WITH_TIMEOUT(fx.form->Turniket1->Connected(), 5000);
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.form->LogLines(), QStringList{brokenOff(0, 2)});
        QCOMPARE(fx.labelColour(), kRed); // a loading broken off looks so
        verifyRestoredLook(fx);
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());
        fx.form->Button3->click();
        COMPARE_SENT(fx, "A20");
    }

    void readErrorGoesToTheErrorDisplayWithItsReason() {
        // The disk gives way after the probe: the general error box shows the
        // text and, on a second line, the system's reason.
        LoaderFixture fx;
        fx.connect();
        const QString path = fx.image(2);
        fx.firmwareOpener = [](const QString& p) {
            struct Failing : SessionImageFile {
                QFile file;
                int reads = 0;
                long long Read(char* b, std::size_t n) override {
                    return ++reads > 538 ? -1 : file.read(b, qint64(n));
                }
                bool Rewind() override { return file.seek(0); }
                QString ErrorText() const override { return QStringLiteral("Input/output error"); }
            };
            auto f = std::make_unique<Failing>();
            f->file.setFileName(p);
            if (!f->file.open(QIODevice::ReadOnly)) return std::unique_ptr<SessionImageFile>();
            return std::unique_ptr<SessionImageFile>(std::move(f));
        };
        fx.flash(path);
        QCOMPARE(fx.errors,
                 QStringList{QStringLiteral("Ошибка чтения файла!!!\nInput/output error")});
        QVERIFY(fx.messages.isEmpty());
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.form->Turniket1->Connected());
    }

    void pressWithinTheWatchdogDoesNotRestartIt() {
        // "Прошить" with no file, "Закрыть порт", "Выбрать", "Прошить" again:
        // the watchdog keeps the course of the first press.
        LoaderFixture fx;
        fx.connect();
        fx.form->Edit2->setText(QString());
        fx.form->Button16->click();
        QVERIFY(fx.form->Loader->Running());
        fx.form->ClosPortBut->click();
        fx.connect();
        QVERIFY(fx.form->Button16->isEnabled());
        fx.form->Button16->click();
        QCOMPARE(fx.loaderTimers.Watchdog().starts, 1);
        QCOMPARE(fx.messages.size(), 2);
        fx.endByWatchdog();
        verifyRestoredLook(fx);
        QVERIFY(fx.form->Turniket1->Connected());
    }

    void loaderPortHeldElsewhereGoesToTheErrorDisplay() {
        LoaderFixture fx;
        fx.connect();
        // The chooser is hidden while connected; naming another line here
        // stands for a port that someone else has taken meanwhile.
        PtyPeer other;
        TComPort holder;
        holder.SetPort(other.slavePath());
        holder.Open();
        fx.form->ComboBox1->setEditText(other.slavePath());

        fx.flash(fx.image(2));
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY2(
            fx.errors[0].startsWith(QStringLiteral("Unable to open com port (win error code: ")),
            qPrintable(fx.errors[0]));
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(!fx.form->Loader->PortOpen());
        QVERIFY(!fx.form->Turniket1->Connected()); // already closed for the loading
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(other.readAvailable(), QByteArray());
        verifyLoadingLook(fx);

        holder.Close();
        fx.endByWatchdog();
        verifyRestoredLook(fx);
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.form->Turniket1->Connected());
        QCOMPARE(fx.form->Turniket1->Port(), other.slavePath());
        QCOMPARE(fx.form->LogLines(), QStringList()); // no loading had begun
        fx.form->Button3->click();
        QCOMPARE(other.readExactly(3), QByteArray("A20"));
    }

    void endOfLoadingGivesTheLineBackAndLeavesGateTwoAlone() {
        LoaderFixture fx;
        fx.connect();
        // Gate-2 buttons in different states, to show that neither the start
        // nor the end of a loading touches them.
        fx.form->Button21->setEnabled(false);
        fx.flash(fx.image(1));
        COMPARE_SENT(fx, "ASP");
        verifyLoadingLook(fx);
        QVERIFY(!fx.form->Button21->isEnabled());
        QVERIFY(fx.form->Button22->isEnabled());

        // Pressed during the loading, gate 2 goes nowhere: the link is closed.
        fx.form->Button22->click();
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.errors.isEmpty());

        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QVERIFY(!fx.form->Button16->isEnabled());
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, "SPE");
        verifyLoadingLook(fx); // until the controller falls silent

        fx.endByWatchdog();
        verifyRestoredLook(fx);
        QVERIFY(!fx.form->Button21->isEnabled());
        QVERIFY(fx.form->Button22->isEnabled());
        QVERIFY(fx.form->Turniket1->Connected());
        QCOMPARE(fx.form->Turniket1->Port(), fx.line->slavePath());
        fx.form->Button3->click();
        COMPARE_SENT(fx, "A20");
        fx.form->Button22->click();
        COMPARE_SENT(fx, "AZ2");
    }

    void lineGoesBackToThePortTheChooserNamesAtTheEnd() {
        // As the operator meets it: "Прошить" with the default path (refused),
        // the adapter pulled, another port connected before the watchdog ends
        // the attempt. The link stays on the new port; no box names the
        // pulled one.
        LoaderFixture fx;
        fx.connect();
        const QString pulled = fx.line->slavePath();
        fx.form->Button16->click(); // the strip's default path
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, QStringLiteral("Не возможно прочитать файл!!!"));
        QVERIFY(fx.form->Loader->Running());

        fx.line->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return fx.form->Button2->isVisibleTo(fx.form.get()); }, 3000));
        PtyPeer other;
        fx.form->ComboBox1->setEditText(other.slavePath());
        fx.form->Button2->click();
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(fx.form->Loader->Running()); // still within the 2 s

        fx.endByWatchdog();
        QVERIFY(!fx.form->Loader->Running());
        QVERIFY(fx.form->Turniket1->Connected());
        QCOMPARE(fx.form->Turniket1->Port(), other.slavePath());
        QVERIFY2(fx.form->windowTitle().contains(other.slavePath()), qPrintable(fx.form->windowTitle()));
        fx.form->Button3->click();
        QCOMPARE(other.readExactly(3), QByteArray("A20"));
        fx.form->Button13->click();
        QCOMPARE(other.readExactly(3), QByteArray("TUR"));
        QCOMPARE(fx.messages.size(), 1);
        for (const ShownMessage& m : fx.messages)
            QVERIFY2(!m.text.contains(pulled) && !m.detail.contains(pulled), qPrintable(m.detail));
        QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.join('\n')));
    }

    void lineDroppedMidLoading() {
        LoaderFixture fx;
        fx.connect();
        const QString name = fx.line->slavePath();
        fx.flash(fx.image(8));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));

        fx.line->closeMaster();
        QVERIFY(fx.waitForLogLines(2));
        QTest::qWait(200);
        // Said once.
        QCOMPARE(fx.form->LogLines(),
                 (QStringList{"Loading is 12%", QStringLiteral("Порт %1 отключен").arg(name)}));
        QVERIFY(!fx.form->Loader->PortOpen());
        QVERIFY(fx.form->Loader->Running()); // the watchdog still ends the loading
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());

        fx.endByWatchdog();
        QCOMPARE(fx.form->LogLines().mid(2), QStringList{brokenOff(1, 8)});
        QCOMPARE(fx.labelColour(), kRed);
        QCOMPARE(fx.messages.size(), 1); // the link cannot reopen on a dropped line
        QCOMPARE(fx.messages[0].text, QStringLiteral("!!!"));
        QVERIFY(!fx.form->Turniket1->Connected());
        // The window keeps its connected look; "Закрыть порт" takes it back.
        QVERIFY(fx.form->ClosPortBut->isVisibleTo(fx.form.get()));
        fx.form->ClosPortBut->click();
        verifyDisconnectedLook(*fx.form);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(fx.errors.isEmpty());
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowLoaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_loader.moc"
