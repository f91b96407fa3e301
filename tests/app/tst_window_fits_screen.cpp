// The window on the screen: its fixed place is kept where the whole window
// fits, and it moves just inside the screen's free area where it would not.
// Run twice by CTest on a virtual 1920 x 1200 screen whose windows have a
// frame (offscreen platform): at a scale factor of 1, and of 2, where the
// screen is 960 x 600 in the window's own pixels.
#include "application.h"
#include "mainwindow.h"
#include "screen_fit.h"
#include "widgets.h"

#include <QScreen>
#include <QTest>

class WindowFitsScreenTest : public QObject {
    Q_OBJECT
private slots:
    void fitOnScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect fullHd(0, 0, 1920, 1080);
        const QRect halfHd(0, 0, 960, 540);
        QTest::newRow("fits: the given place") << QRect(407, 121, 791, 574) << fullHd << QPoint(407, 121);
        QTest::newRow("fits exactly at the edges") << QRect(0, 0, 960, 540) << halfHd << QPoint(0, 0);
        QTest::newRow("beyond the right edge: left just enough")
            << QRect(407, 121, 791, 300) << halfHd << QPoint(169, 121);
        QTest::newRow("beyond the bottom edge: up just enough")
            << QRect(100, 300, 600, 400) << halfHd << QPoint(100, 140);
        QTest::newRow("beyond the left and top edges")
            << QRect(-50, -20, 300, 200) << halfHd << QPoint(0, 0);
        QTest::newRow("taller than the screen: top edge, left kept")
            << QRect(100, 121, 791, 574) << halfHd << QPoint(100, 0);
        QTest::newRow("scale 2 on 1920x1080: left just enough, top edge")
            << QRect(407, 121, 791, 574) << halfHd << QPoint(169, 0);
        QTest::newRow("larger than the screen both ways: top left corner")
            << QRect(407, 121, 791, 574) << QRect(0, 0, 640, 360) << QPoint(0, 0);
        QTest::newRow("free area below a top panel")
            << QRect(407, 10, 791, 500) << QRect(0, 32, 1280, 992) << QPoint(407, 32);
        QTest::newRow("second screen to the right")
            << QRect(2100, 900, 791, 574) << QRect(1920, 0, 1280, 1024) << QPoint(2100, 450);
        QTest::newRow("no free area known: kept") << QRect(407, 121, 791, 574) << QRect() << QPoint(407, 121);
    }
    void fitOnScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(FitOnScreen(frame, available), expected);
    }

    void wholeWindowOnTheScreen() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect available = form.screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(1920, 1200) / scale());
        const QRect frame = form.frameGeometry();
        QVERIFY2(frame.size().width() > form.width(), "the virtual screen gives windows a frame");
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                .arg(available.width()).arg(available.height())));
        // Every control lies inside the window, so on the screen too; the
        // ones the report named first: the port chooser, poll and version.
        for (QWidget* w : {static_cast<QWidget*>(form.ComboBox1), static_cast<QWidget*>(form.Button2),
                           static_cast<QWidget*>(form.Button12), static_cast<QWidget*>(form.Button13)}) {
            const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
            QVERIFY2(available.contains(onScreen), qPrintable(w->objectName()));
        }
        if (scale() == 1) {
            QCOMPARE(form.pos(), QPoint(407, 121)); // the design's place, kept
        } else {
            QVERIFY(form.pos() != QPoint(407, 121));
            QCOMPARE(form.pos(), QPoint(169, 26)); // just far enough left and up
        }
        QCOMPARE(form.size(), QSize(783, 540)); // the window keeps its size
    }

private:
    static int scale() { return qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2 : 1; }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowFitsScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_fits_screen.moc"
