// Connecting, disconnecting and the command buttons, with a pseudo-terminal
// playing the controller.
#include "window_fixture.h"
#include "widgets.h"

#include <QTest>

namespace {
const QString kPrefix = QStringLiteral("Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б   ");

// Checks the disconnected look: the port chooser (Button2 and ComboBox1) is shown, the close
// button is hidden, and each widget in ConnectedSet is disabled. isVisibleTo(&f) asks whether the
// widget would be visible if the form were shown, so the check works without showing the window.
void verifyDisconnectedLook(TForm1& f) {
    QVERIFY(f.Button2->isVisibleTo(&f));
    QVERIFY(f.ComboBox1->isVisibleTo(&f));
    QVERIFY(!f.ClosPortBut->isVisibleTo(&f));
    // QVERIFY2 carries the object name, so a failure names the widget that kept the wrong state.
    for (QWidget* w : f.ConnectedSet()) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
}

// Mirror of the disconnected check. After a successful connect, every ConnectedSet widget must be
// enabled and only the close button is offered.
void verifyConnectedLook(TForm1& f) {
    QVERIFY(!f.Button2->isVisibleTo(&f));
    QVERIFY(!f.ComboBox1->isVisibleTo(&f));
    QVERIFY(f.ClosPortBut->isVisibleTo(&f));
    for (QWidget* w : f.ConnectedSet()) QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}
} // namespace

// Each slot builds its own WindowFixture, so no link, log or count carries over from one test to
// the next.
class WindowConsoleTest : public QObject {
    Q_OBJECT
private slots:
    void connectOpensTheLinkAndSwitchesTheControls() {
        WindowFixture fx;
        fx.connect();
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.form->Turniket1->Connected());
        // The caption is kPrefix followed by the port name as given; the prefix's trailing blanks
        // are part of the comparison.
        QCOMPARE(fx.form->windowTitle(), kPrefix + fx.line->slavePath());
        verifyConnectedLook(*fx.form);
        // Button10 and Button11 are enabled with the others but never shown.
        QVERIFY(!fx.form->Button10->isVisibleTo(fx.form.get()));
        QVERIFY(!fx.form->Button11->isVisibleTo(fx.form.get()));
    }

    // A port that cannot be opened gives exactly one message. Its detail holds both the readable
    // reason and the win error code. The caption and Port() still take the typed name even though
    // the link stays closed.
    void failedConnectSaysWhyAndChangesOnlyTheCaption() {
        WindowFixture fx;
        const QString missing = QStringLiteral("/dev/no-such-turnstile-port");
        fx.form->ComboBox1->setEditText(missing);
        fx.form->Button2->click();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, QStringLiteral("Не могу открыть порт!"));
        QVERIFY2(fx.messages[0].detail.contains(QStringLiteral("не найден")),
                 qPrintable(fx.messages[0].detail));
        QVERIFY(fx.messages[0].detail.contains(QStringLiteral("(win error code: 2)")));
        QCOMPARE(fx.form->windowTitle(), kPrefix + missing);
        QCOMPARE(fx.form->Turniket1->Port(), missing);
        QVERIFY(!fx.form->Turniket1->Connected());
        verifyDisconnectedLook(*fx.form);

        // Connecting again to a good port replaces the name after the prefix.
        fx.connect();
        QCOMPARE(fx.form->windowTitle(), kPrefix + fx.line->slavePath());
        verifyConnectedLook(*fx.form);
    }

    void busyPortIsNamedAsBusy() {
        WindowFixture fx;
        // holder opens the slave side first and stays in scope while the window connects. The
        // window therefore finds the port taken and reports it as busy rather than missing.
        TComPort holder;
        holder.SetPort(fx.line->slavePath());
        holder.Open();
        fx.connect();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, QStringLiteral("Не могу открыть порт!"));
        QVERIFY2(fx.messages[0].detail.contains(QStringLiteral("занят")),
                 qPrintable(fx.messages[0].detail));
        verifyDisconnectedLook(*fx.form);
    }

    // Closing the port swaps the controls back but leaves the caption, the log lines and CardCount
    // exactly as they were.
    void disconnectRestoresTheChooserAndKeepsCaptionLogAndCount() {
        WindowFixture fx;
        fx.connect();
        fx.form->AppendLog(QStringLiteral("строка"));
        fx.form->CardCount = 5;
        const QString caption = fx.form->windowTitle();
        fx.form->ClosPortBut->click();
        verifyDisconnectedLook(*fx.form);
        QVERIFY(!fx.form->Turniket1->Connected());
        QCOMPARE(fx.form->windowTitle(), caption);
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("строка")});
        QCOMPARE(fx.form->CardCount, 5);
    }

    // Each row pairs a button's object name with the bytes it must send. Under isInvers, entry
    // uses direction digit 2 and exit uses 1, so "Одиночный вход" gives A20 and "Одиночный выход"
    // gives A10.
    void commandButtonsPutTheirBytesOnTheLine_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("bytes");
        // The window's link runs with isInvers: entry is the controller's direction 2.
        QTest::newRow("Одиночный вход") << "Button3" << QByteArray("A20");
        QTest::newRow("Одиночный выход") << "Button6" << QByteArray("A10");
        QTest::newRow("Постоянный вход") << "Button4" << QByteArray("A29");
        QTest::newRow("Постоянный выход") << "Button7" << QByteArray("A19");
        QTest::newRow("Закрыть вход") << "Button5" << QByteArray("A27");
        QTest::newRow("Закрыть выход") << "Button8" << QByteArray("A17");
        QTest::newRow("Отключить турникет") << "Button10" << QByteArray("ALO");
        QTest::newRow("Включить турникет") << "Button11" << QByteArray("AUN");
        QTest::newRow("Узнать версию") << "Button12" << QByteArray("AVR");
        QTest::newRow("Опросить турникет") << "Button13" << QByteArray("TUR");
        QTest::newRow("Проверить режим") << "Button17" << QByteArray("ARM");
        QTest::newRow("Открыть калитку №1") << "Button19" << QByteArray("AO1");
        QTest::newRow("Закрыть калитку №1") << "Button20" << QByteArray("AZ1");
        QTest::newRow("Открыть калитку №2") << "Button21" << QByteArray("AO2");
        QTest::newRow("Закрыть калитку №2") << "Button22" << QByteArray("AZ2");
    }
    void commandButtonsPutTheirBytesOnTheLine() {
        QFETCH(QString, button);
        QFETCH(QByteArray, bytes);
        WindowFixture fx;
        fx.connect();
        // findChild looks the button up by object name, so each name in the data table must match
        // a child of the form.
        fx.form->findChild<QPushButton*>(button)->click();
        // readExactly takes just the expected count of bytes. Comparing hex with spaces makes a
        // mismatch readable byte by byte.
        QCOMPARE(fx.line->readExactly(bytes.size()).toHex(' '), bytes.toHex(' '));
        // After a short wait the line must hold nothing more: a button sends its command once,
        // with no trailing bytes.
        QTest::qWait(20);
        QCOMPARE(fx.line->readAvailable().toHex(' '), QByteArray());
        QVERIFY(fx.errors.isEmpty());
    }

    void clearEmptiesTheLogButKeepsTheCount() {
        WindowFixture fx;
        fx.form->AppendLog(QStringLiteral("a"));
        fx.form->CardCount = 3;
        // Button1 empties the log only; CardCount keeps its value.
        fx.form->Button1->click();
        QVERIFY(fx.form->LogLines().isEmpty());
        QCOMPARE(fx.form->CardCount, 3);
    }

    void resetCountKeepsTheLog() {
        WindowFixture fx;
        fx.form->AppendLog(QStringLiteral("a"));
        fx.form->CardCount = 3;
        // Button18 zeroes CardCount only; the log keeps its lines.
        fx.form->Button18->click();
        QCOMPARE(fx.form->CardCount, 0);
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("a")});
    }

    void versionRequestOnAClosedLinkGoesToTheErrorDisplay() {
        // Around a loading the command buttons stay enabled while the link is
        // closed: the version request lets the port's failure through.
        WindowFixture fx;
        fx.connect();
        // Closing the link directly, not through ClosPortBut, leaves the command buttons enabled,
        // so a click reaches a closed port.
        fx.form->Turniket1->Close();
        fx.form->Button12->click();
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY2(fx.errors[0].contains(QStringLiteral("WriteFile function failed")),
                 qPrintable(fx.errors[0]));
        // The program goes on: another button still works.
        fx.form->Button3->click();
        QCOMPARE(fx.errors.size(), 1);
    }

    void pollOnAClosedLinkFailsAndThenReportsNoAnswer() {
        WindowFixture fx;
        fx.connect();
        fx.form->Turniket1->Close();
        // On a closed link the poll's write failure is shown once. The poll still reaches its
        // no-answer line, so the operator sees a result.
        fx.form->Button13->click();
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Турникет не отзывается :-(")});
    }

    void pollAnsweredAndUnanswered() {
        WindowFixture fx;
        fx.connect();
        fx.form->Button13->click();
        QCOMPARE(fx.line->readExactly(3), QByteArray("TUR"));
        // "TUR" followed by "NIKET" makes up the answer. Once it arrives the poll timer stops, so
        // the answered poll cannot also report a timeout.
        fx.send("NIKET");
        QVERIFY(fx.waitForLogLines(1));
        QVERIFY(!fx.form->Turniket1->PollTimer()->isActive());
        fx.form->Button13->click();
        QCOMPARE(fx.line->readExactly(3), QByteArray("TUR"));
        QVERIFY(fx.waitForLogLines(2));
        QCOMPARE(fx.form->LogLines(), (QStringList{QStringLiteral("Турникет присутствует :)"),
                                                   QStringLiteral("Турникет не отзывается :-(")}));
        // 600 ms is longer than the unanswered poll needs, so a second report for the same poll
        // would have appeared by now.
        QTest::qWait(600); // no second report for the same poll
        QCOMPARE(fx.form->LogLines().size(), 2);
    }

    void deviceThatDisappearsClosesTheLinkAndSaysSo() {
        WindowFixture fx;
        fx.connect();
        // The slave path is taken before the line closes, because the log line names that port.
        const QString name = fx.line->slavePath();
        fx.line->closeMaster();
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Порт %1 отключен").arg(name)});
        QVERIFY(!fx.form->Turniket1->Connected());
        verifyDisconnectedLook(*fx.form);
        QVERIFY(fx.errors.isEmpty());
        QTest::qWait(100);
        QCOMPARE(fx.form->LogLines().size(), 1); // said once

        // Usable again without a restart: a new line connects.
        fx.line = std::make_unique<PtyPeer>();
        fx.connect();
        verifyConnectedLook(*fx.form);
        fx.form->Button3->click();
        QCOMPARE(fx.line->readExactly(3), QByteArray("A20"));
    }

    void exceptionFromAnEventHandlerIsShownAndTheLinkGoesOn() {
        WindowFixture fx;
        auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        fx.connect();
        int calls = 0;
        auto original = fx.form->Turniket1->OnEvent;
        // Wraps the link's event handler, keeping the previous one as original. The first
        // ControlSend throws; later events pass through. In "PXD2PXD1" the entry report throws, so
        // only the exit line is logged. The exception text reaches fx.errors, and the next "PXD2"
        // is logged normally.
        fx.form->Turniket1->OnEvent = [&](QObject* s, const LinkEvent& e) {
            if (std::holds_alternative<ControlSend>(e) && ++calls == 1)
                throw std::runtime_error("обработчик упал");
            original(s, e);
        };
        fx.send("PXD2PXD1");
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.errors, QStringList{QStringLiteral("обработчик упал")});
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Осуществлен проход на ВЫХОД")});
        fx.send("PXD2");
        QVERIFY(fx.waitForLogLines(2));
        QCOMPARE(fx.form->LogLines().last(), QStringLiteral("Осуществлен проход на ВХОД"));
    }
};

int main(int argc, char** argv) {
    // TApplication is built here instead of a plain QApplication because
    // exceptionFromAnEventHandlerIsShownAndTheLinkGoesOn casts the running instance to it.
    TApplication app(argc, argv);
    WindowConsoleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_console.moc"
