// The window on a small screen, under an X server (Xvfb) of the size the test
// is run with and the scale factor QT_SCALE_FACTOR gives: the window fits the
// screen, and every control the operator sees can be scrolled into view and
// pressed there, through the window, as a mouse would.
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

class WindowSmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.handleException = [](std::exception_ptr) {};
        d.systemPorts = [] { return QStringList{}; };
        d.chooseKeyFile = [] { return QString(); };
        d.chooseFirmwareFile = [] { return QString(); };
        form = new TForm1(d);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        scroller = form->findChild<QScrollArea*>();
        QVERIFY(scroller);
        content = scroller->widget();
        QVERIFY(content);
        qInfo().noquote() << QStringLiteral("screen %1x%2 (scale %3), window %4x%5")
                                 .arg(screen().width()).arg(screen().height())
                                 .arg(qgetenv("QT_SCALE_FACTOR").constData())
                                 .arg(form->width()).arg(form->height());
    }
    void cleanupTestCase() { delete form; }

    void windowLiesOnTheScreen() {
        const QRect frame = form->frameGeometry();
        QVERIFY2(screen().contains(frame),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                .arg(frame.width()).arg(frame.height())));
        // The layout inside keeps the design's size; only the window shrinks.
        QCOMPARE(content->size(), QSize(783, 540));
        const bool small = screen().width() < 783 + 8 || screen().height() < 540 + 34;
        if (!small) {
            QCOMPARE(form->size(), QSize(783, 540));
            QVERIFY(!scroller->verticalScrollBar()->isVisible());
        } else {
            QVERIFY(scroller->verticalScrollBar()->isVisible() ||
                    scroller->horizontalScrollBar()->isVisible());
        }
    }

    void everyControlScrollsIntoViewAndTakesAPress_data() {
        QTest::addColumn<QString>("name");
        for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(form)) QTest::newRow(qPrintable(w->objectName())) << w->objectName();
    }
    void everyControlScrollsIntoViewAndTakesAPress() {
        QFETCH(QString, name);
        auto* w = content->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(w);
        // Scrolled as the operator would: the whole control, or as much of it
        // as the view holds (the band is wider than a small window).
        const QRect inContent = w->geometry();
        scroller->ensureVisible(inContent.center().x(), inContent.center().y(), inContent.width() / 2 + 1,
                                inContent.height() / 2 + 1);
        QApplication::processEvents();

        const QRect view = scroller->viewport()->rect();
        const QRect inView(w->mapTo(scroller->viewport(), QPoint(0, 0)), w->size());
        const QRect seen = inView & view;
        QVERIFY2(seen.width() == std::min(inView.width(), view.width()) &&
                     seen.height() == std::min(inView.height(), view.height()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a view of %6x%7")
                                .arg(name).arg(inView.x()).arg(inView.y())
                                .arg(inView.width()).arg(inView.height())
                                .arg(scroller->viewport()->width()).arg(scroller->viewport()->height())));
        const QRect onScreen(scroller->viewport()->mapToGlobal(seen.topLeft()), seen.size());
        QVERIFY2(screen().contains(onScreen), qPrintable(name));

        // Only the controls that take a press: the band and the labels are looked at.
        const bool takesPress = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (!takesPress) return;
        // A point of the control that no other control covers: its centre, or
        // for the image field, its left end (the band's buttons are right of it).
        const QPoint local = qobject_cast<QLineEdit*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
        QWidget* under = QApplication::widgetAt(w->mapToGlobal(local));
        QVERIFY2(under == w || w->isAncestorOf(under),
                 qPrintable(name + QStringLiteral(" is under ") + (under ? under->objectName() : QStringLiteral("nothing"))));

        const QPoint inWindow = w->mapTo(form, local);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The press itself, not what the handler then does on a closed line.
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            button->setEnabled(true);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, inWindow);
            QTRY_COMPARE(clicked.count(), 1);
        } else {
            form->activateWindow();
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, inWindow);
            QTRY_VERIFY2(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()), qPrintable(name));
        }
    }

private:
    QRect screen() const { return form->screen()->availableGeometry(); }

    TForm1* form = nullptr;
    QScrollArea* scroller = nullptr;
    QWidget* content = nullptr;
};

QTEST_MAIN(WindowSmallScreenTest)
#include "tst_window_small_screen.moc"
