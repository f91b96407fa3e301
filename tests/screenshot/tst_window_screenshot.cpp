// The window as the X server shows it. The real window is shown on an X
// server (Xvfb), its screenshot is kept as window.png, and every control is
// checked twice: its place against the layout, and the screenshot at that
// place (a shown control has drawn something; a hidden one has left the
// background untouched). Then the program itself is started, its window found
// on the server by its process, kept as console.png, and its caption and place
// checked.
#include "mainwindow.h"
#include "widgets.h"
#include "x_windows.h"

#include <QFontInfo>
#include <QStyle>
#include <QStyleOptionButton>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTest>

namespace {

enum class Look {
    Drawn,   // shown: something of the control is in the screenshot
    Blank,   // hidden or empty: only the window's background there
    Covered, // hidden under controls that are shown: nothing to see of its own
};

const QColor kBandFill(166, 202, 240);
const QColor kBandOutline(0, 128, 0);

QSet<QRgb> coloursIn(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y) | 0xFF000000u);
    return colours;
}

int countOf(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}

QString colourText(QRgb c) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

QImage grab(WId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The band's fill well inside the band, clear of the controls standing on it.
bool bandIsPainted(const QImage& image) {
    return image.width() > 700 && image.height() > 28 && QColor(image.pixel(700, 28)) == kBandFill;
}

} // namespace

class WindowScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        ConsoleDialogs d;
        d.message = [](const QString&, const QString&) {};
        d.systemPorts = [] { return QStringList{}; };
        form = new TForm1(d);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Exposed is not yet painted: wait until the band shows on the server.
        QVERIFY2(QTest::qWaitFor([&] { return bandIsPainted(shot = grab(form->winId())); }, 5000),
                 "the window was never painted");
        const QString path = QStringLiteral(SCREENSHOT_DIR "/window.png");
        QVERIFY2(shot.save(path), qPrintable(path));
        qInfo().noquote() << "screenshot of the window:" << path;
    }
    void cleanupTestCase() { delete form; }

    void screenshotIsTheWholeWindow() {
        QCOMPARE(shot.size(), QSize(783, 540));
        QCOMPARE(form->size(), QSize(783, 540));
        const QImage kept(QStringLiteral(SCREENSHOT_DIR "/window.png"));
        QCOMPARE(kept.size(), shot.size());
    }

    void serverHoldsTheWindowsCaption() {
        XTopLevel mine;
        for (const XTopLevel& t : TopLevelWindowsOf(QCoreApplication::applicationPid()))
            if (t.id == form->winId()) mine = t;
        QVERIFY2(mine.id != 0 && mine.viewable, "the window is not mapped on the X server");
        QVERIFY2(mine.title == TForm1::kCaption,
                 qPrintable(QStringLiteral("title bar reads \"%1\"").arg(mine.title)));
    }

    void control_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("look");
        QTest::addColumn<QRect>("blankArea"); // for Look::Blank; empty: the whole control
        auto row = [](const char* name, int l, int t, int w, int h, bool visible, Look look,
                      QRect blankArea = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h) << visible
                                << int(look) << blankArea;
        };
        row("Shape1", 16, 8, 745, 41, true, Look::Drawn);
        row("Label2", 0, 8, 4, 20, true, Look::Blank); // shown, but its caption is empty
        row("Label1", 24, 16, 84, 24, true, Look::Drawn);
        row("Memo1", 24, 56, 553, 281, true, Look::Drawn);
        row("Button1", 208, 352, 75, 25, true, Look::Drawn);
        row("Button2", 544, 408, 75, 25, true, Look::Drawn);
        row("Button3", 72, 400, 75, 33, true, Look::Drawn);
        row("Button8", 280, 456, 75, 33, true, Look::Drawn);
        row("Button4", 176, 400, 75, 33, true, Look::Drawn);
        row("Button5", 280, 400, 75, 33, true, Look::Drawn);
        row("Button6", 72, 456, 75, 33, true, Look::Drawn);
        row("Button7", 176, 456, 75, 33, true, Look::Drawn);
        row("ComboBox1", 496, 376, 145, 21, true, Look::Drawn);
        row("Button9", 656, 112, 105, 25, true, Look::Drawn);
        // Its top row is the band's lower edge.
        row("Edit1", 632, 48, 121, 21, false, Look::Blank, QRect(632, 49, 121, 20));
        row("Button10", 392, 400, 75, 33, false, Look::Blank);
        row("Button11", 392, 456, 75, 33, false, Look::Blank);
        row("Button12", 648, 496, 107, 25, true, Look::Drawn);
        row("Button13", 648, 456, 105, 25, true, Look::Drawn);
        row("Button14", 656, 80, 105, 25, true, Look::Drawn);
        row("CheckBox1", 48, 504, 113, 17, false, Look::Blank);
        row("ClosPortBut", 520, 368, 105, 41, false, Look::Covered); // over ComboBox1 and Button2
        row("Edit2", 128, 16, 321, 21, true, Look::Drawn);
        row("Button15", 464, 16, 75, 25, true, Look::Drawn);
        row("Button16", 560, 16, 105, 25, true, Look::Drawn);
        row("Button17", 536, 488, 75, 41, true, Look::Drawn);
        row("Button18", 592, 144, 75, 49, true, Look::Drawn);
        row("Button19", 600, 208, 121, 25, true, Look::Drawn);
        row("Button20", 600, 240, 121, 25, true, Look::Drawn);
        row("Button21", 600, 272, 121, 25, true, Look::Drawn);
        row("Button22", 600, 304, 121, 25, true, Look::Drawn);
    }
    void control() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, visible);
        QFETCH(int, look);
        QFETCH(QRect, blankArea);
        auto* w = form->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(QRect(w->mapTo(form, QPoint(0, 0)), w->size()), geometry);
        QCOMPARE(w->isVisible(), visible);

        const QRgb background = form->palette().color(form->backgroundRole()).rgb();
        if (Look(look) == Look::Drawn) {
            const QSet<QRgb> colours = coloursIn(shot, geometry);
            QVERIFY2(colours.size() >= 2 && colours != QSet<QRgb>{background},
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is blank in the screenshot")
                                    .arg(name)
                                    .arg(geometry.x())
                                    .arg(geometry.y())
                                    .arg(geometry.width())
                                    .arg(geometry.height())));
        } else if (Look(look) == Look::Blank) {
            const QRect area = blankArea.isEmpty() ? geometry : blankArea;
            const QSet<QRgb> colours = coloursIn(shot, area);
            QStringList seen;
            for (QRgb c : colours) seen << colourText(c);
            QVERIFY2(colours == QSet<QRgb>{background},
                     qPrintable(QStringLiteral("%1: expected only the background %2, saw %3")
                                    .arg(name, colourText(background), seen.join(' '))));
        }
    }

    void bandIsSkyBlueWithGreenOutline() {
        const QRect band(16, 8, 745, 41);
        // Most of the band is its fill; the controls on it cover the rest.
        const int fill = countOf(shot, band, kBandFill);
        QVERIFY2(fill > band.width() * band.height() / 3,
                 qPrintable(QStringLiteral("fill %1 in %2 of %3 pixels")
                                .arg(colourText(kBandFill.rgb()))
                                .arg(fill)
                                .arg(band.width() * band.height())));
        for (const QPoint p : {band.topLeft(), band.topRight(), band.bottomLeft(), band.bottomRight(),
                               QPoint(band.left(), 28), QPoint(700, band.top())})
            QVERIFY2(QColor(shot.pixel(p)) == kBandOutline,
                     qPrintable(QStringLiteral("outline at %1,%2 is %3")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(colourText(shot.pixel(p)))));
        // Outside the band: the window's background.
        QCOMPARE(QColor(shot.pixel(10, 28)), form->palette().color(form->backgroundRole()));
    }

    void loaderLabelStandsOnTheBand() {
        // "LOADER" has no background of its own: the band shows round its letters.
        const QRect label(24, 16, 84, 24);
        QVERIFY(countOf(shot, label, kBandFill) > 0);
        int dark = 0;
        for (QRgb c : coloursIn(shot, label)) dark += qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
        QVERIFY2(dark > 0, "no letters of \"LOADER\" in the screenshot");
    }

    // A caption the button cannot hold is cut at both ends on the screen:
    // "Открыть калитку №1" and "№2" would differ by a clipped digit.
    void captionFitsItsButton_data() {
        QTest::addColumn<QString>("name");
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->isVisible()) QTest::newRow(qPrintable(b->objectName())) << b->objectName();
    }
    void captionFitsItsButton() {
        QFETCH(QString, name);
        auto* button = form->findChild<QPushButton*>(name);
        QVERIFY(button);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // Buttons with long captions wrap them onto two lines; the others keep one.
        const int flags = Qt::AlignCenter | (qobject_cast<WrapButton*>(button) ? Qt::TextWordWrap : 0);
        const QRect needed = button->fontMetrics().boundingRect(room, flags, button->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2x%3 px, the button holds %4x%5 (font %6)")
                                .arg(button->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())
                                .arg(QFontInfo(button->font()).family())));
    }

    void programShowsItsWindowWithTheCaption() {
        QProcess program;
        program.setProgram(QStringLiteral(TURNSTILE_CONSOLE_PATH));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
        const struct Stop {
            QProcess& p;
            ~Stop() {
                p.terminate();
                if (!p.waitForFinished(3000)) p.kill();
                p.waitForFinished(1000);
            }
        } stop{program};

        XTopLevel window;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const XTopLevel& t : TopLevelWindowsOf(program.processId()))
                             if (t.viewable && !t.title.isEmpty()) window = t;
                         return window.id != 0;
                     },
                     10000),
                 "turnstile-console showed no window");

        QImage image;
        QVERIFY2(QTest::qWaitFor([&] { return bandIsPainted(image = grab(window.id)); }, 5000),
                 "the program's window was never painted");
        const QString path = QStringLiteral(SCREENSHOT_DIR "/console.png");
        QVERIFY2(image.save(path), qPrintable(path));
        qInfo().noquote() << "screenshot of turnstile-console:" << path;

        // No window manager: the window lies where the program put it.
        QCOMPARE(window.geometry, QRect(407, 121, 783, 540));
        QVERIFY2(window.title == TForm1::kCaption,
                 qPrintable(QStringLiteral("title bar reads \"%1\", expected \"%2\"")
                                .arg(window.title, TForm1::kCaption)));
    }

private:
    TForm1* form = nullptr;
    QImage shot;
};

QTEST_MAIN(WindowScreenshotTest)
#include "tst_window_screenshot.moc"
