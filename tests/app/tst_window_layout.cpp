// The window at start: every control's place, size, caption, tab order and
// state as the operator's manual shows them.
#include "application.h"
#include "mainwindow.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Most slots check one window built in initTestCase and kept for the whole run, so they read its
// state as it was left by the slots before them. The three port-list slots that count listings
// build their own TForm1, so that their listing count starts from zero.
class WindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // The shared window gets a message dialog that does nothing and a single system port,
    // "/dev/ttyUSB0". portListHoldsComPortsThenSystemPorts relies on that single entry when it
    // expects 13 items.
    void initTestCase() {
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.systemPorts = [] { return QStringList{QStringLiteral("/dev/ttyUSB0")}; };
        form = new TForm1(d);
        form->show();
        // Waiting until the window is exposed makes sure it has been painted once, and the port
        // list is filled in only after that first paint.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanupTestCase() { delete form; }

    // There is one row per control, keyed by object name. The geometry is given as left, top,
    // width, height in the window's coordinates. The enabled and visible flags are the state at
    // start, before any port is opened.
    void control_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        // The name is used as the row tag and also as the value looked up with findChild, so each
        // name must be unique in the window.
        auto row = [](const char* name, int l, int t, int w, int h, const char* caption, bool en,
                      bool vis) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h)
                                << QString::fromUtf8(caption) << en << vis;
        };
        row("Shape1", 16, 8, 745, 41, "", true, true);
        row("Label2", 0, 8, 4, 20, "", true, true);
        row("Label1", 24, 16, 84, 24, "LOADER", true, true);
        row("Memo1", 24, 56, 553, 281, "", true, true);
        row("Button1", 208, 352, 75, 25, "Очистить", true, true);
        row("Button2", 544, 408, 75, 25, "Выбрать", true, true);
        row("Button3", 72, 400, 75, 33, "Одиночный вход", false, true);
        row("Button8", 280, 456, 75, 33, "Закрыть выход", false, true);
        row("Button4", 176, 400, 75, 33, "Постоянный вход", false, true);
        row("Button5", 280, 400, 75, 33, "Закрыть вход", false, true);
        row("Button6", 72, 456, 75, 33, "Одиночный выход", false, true);
        row("Button7", 176, 456, 75, 33, "Постоянный выход", false, true);
        row("ComboBox1", 496, 376, 145, 21, "COM1", true, true);
        row("Button9", 656, 112, 105, 25, "Прошить ключи", false, true);
        row("Edit1", 632, 48, 121, 21, "", true, false);
        row("Button10", 392, 400, 75, 33, "Отключить турникет", false, false);
        row("Button11", 392, 456, 75, 33, "Включить турникет", false, false);
        row("Button12", 648, 496, 107, 25, "Узнать версию", false, true);
        row("Button13", 648, 456, 105, 25, "Опросить турникет", false, true);
        row("Button14", 656, 80, 105, 25, "Загрузить ключ", true, true);
        row("CheckBox1", 48, 504, 113, 17, "Стирать оценки", true, false);
        row("ClosPortBut", 520, 368, 105, 41, "Закрыть порт", true, false);
        row("Edit2", 128, 16, 321, 21, "C:\\proga.txt", true, true);
        row("Button15", 464, 16, 75, 25, "Выбрать", true, true);
        row("Button16", 560, 16, 105, 25, "Прошить", false, true);
        row("Button17", 536, 488, 75, 41, "Проверить режим", false, true);
        row("Button18", 592, 144, 75, 49, "Сброс счета карт", true, true);
        row("Button19", 600, 208, 121, 25, "Открыть калитку №1", false, true);
        row("Button20", 600, 240, 121, 25, "Закрыть калитку №1", false, true);
        row("Button21", 600, 272, 121, 25, "Открыть калитку №2", false, true);
        row("Button22", 600, 304, 121, 25, "Закрыть калитку №2", false, true);
    }
    // A missing control fails with its name. The caption is taken from the first of the five
    // widget kinds the control matches. Any other kind, such as Shape1, keeps an empty text, so
    // its row must have an empty caption.
    void control() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        auto* w = form->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->isEnabled(), enabled);
        // isVisibleTo(form) checks whether the control is hidden within the window itself. It does
        // not depend on whether the window is on the screen.
        QCOMPARE(w->isVisibleTo(form), visible);
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) text = m->toPlainText();
        QCOMPARE(text, caption);
    }

    void windowAtStart() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б  "));
        QCOMPARE(form->CardCount, 0);
        QVERIFY(!form->CheckBox1->isChecked());
        QVERIFY(form->Edit2->isReadOnly());
        QVERIFY(!form->Turniket1->Connected());
        QVERIFY(!form->Loader->PortOpen());
        QCOMPARE(form->Turniket1->Invers(), isInvers);
        QVERIFY(!form->Loader->Running());
        // The watchdog and the start repeat, idle.
        QList<int> intervals;
        // The loader must own exactly two timers, both stopped. Their intervals are sorted first,
        // so the order findChildren returns them in does not matter. A third timer, or one left
        // running, fails this check.
        for (const QTimer* timer : form->Loader->findChildren<QTimer*>()) {
            QVERIFY(!timer->isActive());
            intervals << timer->interval();
        }
        std::sort(intervals.begin(), intervals.end());
        QCOMPARE(intervals, (QList<int>{1000, 2000}));
    }

    void tabOrder() {
        const QStringList order = {
            "Memo1",    "Button1",  "Button2",  "Button3",   "Button8",  "Button4",  "Button5",
            "Button6",  "Button7",  "ComboBox1", "Button9",  "Edit1",    "Button10", "Button11",
            "Button12", "Button13", "Button14", "CheckBox1", "ClosPortBut", "Edit2", "Button15",
            "Button16", "Button17", "Button18", "Button19",  "Button20", "Button21", "Button22"};
        // Each pair of neighbours in the list is checked, so 28 names give 27 checks. Shape1,
        // Label1 and Label2 are not in the list.
        for (int i = 1; i < order.size(); ++i) {
            auto* prev = form->findChild<QWidget*>(order[i - 1]);
            auto* next = form->findChild<QWidget*>(order[i]);
            // Composite controls (the memo, the editable combo box) hand focus through their parts.
            QWidget* after = prev->nextInFocusChain();
            while (after && prev->isAncestorOf(after)) after = after->nextInFocusChain();
            QVERIFY2(after == next, qPrintable(order[i - 1] + " -> " + order[i]));
        }
    }

    void portListHoldsComPortsThenSystemPorts() {
        // The system's ports join the list once the window has been painted.
        QTRY_COMPARE(form->ComboBox1->count(), 13);
        QStringList items;
        for (int i = 0; i < form->ComboBox1->count(); ++i) items << form->ComboBox1->itemText(i);
        QStringList expected;
        for (int i = 1; i <= 12; ++i) expected << QStringLiteral("COM%1").arg(i);
        expected << QStringLiteral("/dev/ttyUSB0");
        QCOMPARE(items, expected);
        // The combo box must be editable so that a port path can be typed in;
        // portListIsReadAgainWhenOpened types "/dev/pts/7".
        QVERIFY(form->ComboBox1->isEditable());
    }

    void systemPortsAreListedOnceAfterTheFirstPaint() {
        // Listing the system's ports reads hundreds of files: the window does
        // it once, after it is on the screen, not while it is being built.
        int listings = 0;
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.systemPorts = [&] {
            ++listings;
            return QStringList{QStringLiteral("/dev/ttyACM0")};
        };
        TForm1 other(d);
        QCOMPARE(listings, 0);
        // Before it is shown, the window lists only COM1 to COM12, and nothing has been read from
        // systemPorts yet.
        QCOMPARE(other.ComboBox1->count(), 12);
        QCOMPARE(other.ComboBox1->currentText(), QStringLiteral("COM1"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_COMPARE(listings, 1);
        QCOMPARE(other.ComboBox1->count(), 13);
        QCOMPARE(other.ComboBox1->itemText(12), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(other.ComboBox1->currentText(), QStringLiteral("COM1"));
        // Later paints list nothing more; opening the list reads them again.
        other.update();
        QTest::qWait(50);
        QCOMPARE(listings, 1);
        // Opening the list reads the ports again before showPopup returns. That is why the count
        // is already 2 with no wait.
        other.ComboBox1->showPopup();
        other.ComboBox1->hidePopup();
        QCOMPARE(listings, 2);
    }

    void portListIsReadAgainWhenOpened() {
        // An adapter plugged in after start shows up the next time the list
        // opens; the typed text is kept as it is.
        QStringList system{QStringLiteral("/dev/ttyUSB0")};
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.systemPorts = [&] { return system; };
        // This window is never shown, so the popup is the only listing. Its 14 items are 12 COM
        // entries plus the two system ports.
        TForm1 other(d);
        other.ComboBox1->setEditText(QStringLiteral("/dev/pts/7"));
        system << QStringLiteral("/dev/serial/by-id/usb-adapter-if00-port0");
        other.ComboBox1->showPopup();
        other.ComboBox1->hidePopup();
        QCOMPARE(other.ComboBox1->count(), 14);
        QCOMPARE(other.ComboBox1->itemText(13),
                 QStringLiteral("/dev/serial/by-id/usb-adapter-if00-port0"));
        // The text typed before the listing must survive the list being filled again.
        QCOMPARE(other.ComboBox1->currentText(), QStringLiteral("/dev/pts/7"));
    }

    void wrappedCaptionsKeepTheirText() {
        // Wrapping is drawing only: the caption itself has no line break.
        QCOMPARE(form->Button18->text(), QStringLiteral("Сброс счета карт"));
        // Only Button18 is checked to be a WrapButton. The other buttons with long captions are
        // checked only for having no line break.
        QVERIFY(qobject_cast<WrapButton*>(form->Button18));
        for (auto* b : {form->Button3, form->Button4, form->Button5, form->Button6, form->Button7,
                        form->Button8, form->Button10, form->Button11, form->Button17})
            QVERIFY(!b->text().contains(QLatin1Char('\n')));
    }

    // ConnectedSet holds exactly the 17 controls that control_data marks as disabled at start. Its
    // order is by button number, not by the order of the rows: Button8 comes after Button7 here,
    // but before Button4 in the rows.
    void connectedSetOrder() {
        QStringList names;
        for (QWidget* w : form->ConnectedSet()) names << w->objectName();
        QCOMPARE(names, (QStringList{"Button3", "Button4", "Button5", "Button6", "Button7",
                                     "Button8", "Button9", "Button10", "Button11", "Button12",
                                     "Button13", "Button16", "Button17", "Button19", "Button20",
                                     "Button21", "Button22"}));
    }

private:
    // The test owns this window. initTestCase creates it and cleanupTestCase deletes it.
    TForm1* form = nullptr;
};

int main(int argc, char** argv) {
    // The application object must exist before any widget is built. qExec then runs the private
    // slots in the order they are declared.
    TApplication app(argc, argv);
    WindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_layout.moc"
