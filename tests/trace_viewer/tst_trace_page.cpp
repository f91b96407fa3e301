// The html command's page as a browser draws it: a four-unit loading (one
// loaded, one block refused, one boot loader silent, one wrong version) made
// into a page by turnstile-trace, opened in headless Chromium. The drawn DOM
// holds each lane's verdict, one axis for the run, the table's rows after a
// filter given in the page's address; the screenshot holds the failures'
// colour on the three failed lanes and not on the good one.
#include "trace_fixture.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace trace_fixture;

namespace {

constexpr int kPatienceMs = 60'000;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Chromium with nothing of its own on the network and a profile of its own.
QStringList Browser(const QString& profile) {
    return {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--user-data-dir=" + profile, "--window-size=1200,800"};
}

struct Lane {
    QString state; // "ok" or "fail"
    QString port;
    QString verdict;
    QString canvas; // the lane's drawn marks
};

QList<Lane> Lanes(const QString& dom) {
    static const QRegularExpression lane(QStringLiteral(
        "<div class=\"lane (ok|fail)\" data-port=\"([^\"]*)\">\\s*<div class=\"label\"><h3>port [^<]*</h3>"
        "<p class=\"verdict\">([^<]*)</p>.*?<div class=\"canvas\"[^>]*>(.*?)</div></div>"),
        QRegularExpression::DotMatchesEverythingOption);
    QList<Lane> out;
    for (auto it = lane.globalMatch(dom); it.hasNext();) {
        const auto m = it.next();
        out << Lane{m.captured(1), m.captured(2), m.captured(3), m.captured(4)};
    }
    return out;
}

// The left edge, in percent of the run's axis, of the mark of the port's
// first row that holds `what`.
double LeftOf(const QString& dom, const QString& port, const QString& what) {
    static const QRegularExpression row(QStringLiteral("<tr id=\"r(\\d+)\" data-port=\"([^\"]*)\"[^>]*>(.*?)</tr>"));
    for (auto it = row.globalMatch(dom); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2) != port || !m.captured(3).contains(what)) continue;
        const QRegularExpression mark("<b id=\"m" + m.captured(1) + "\"[^>]*style=\"left:([0-9.]+)%");
        const auto b = mark.match(dom);
        return b.hasMatch() ? b.captured(1).toDouble() : -1;
    }
    return -1;
}

// The table's rows the filter left shown: their last cell.
QStringList ShownRows(const QString& dom) {
    static const QRegularExpression row(QStringLiteral("<tr id=\"r\\d+\"([^>]*)>(.*?)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<td>((?:(?!<td>).)*)</td>$"));
    QStringList out;
    for (auto it = row.globalMatch(dom); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).contains(QStringLiteral("hidden"))) continue;
        out << cell.match(m.captured(2)).captured(1).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                   .replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    }
    return out;
}

bool Near(QRgb p, QRgb c) {
    return qAbs(qRed(p) - qRed(c)) <= 3 && qAbs(qGreen(p) - qGreen(c)) <= 3 && qAbs(qBlue(p) - qBlue(c)) <= 3;
}

// The stretches of rows [from, to) in which column x has the colour.
QList<QPair<int, int>> Bands(const QImage& image, int x, QRgb colour) {
    QList<QPair<int, int>> out;
    int from = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const bool on = y < image.height() && Near(image.pixel(x, y), colour);
        if (on && from < 0) from = y;
        if (!on && from >= 0) {
            out << qMakePair(from, y);
            from = -1;
        }
    }
    return out;
}

int ColourIn(const QImage& image, QRgb colour, int x0, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < image.width(); ++x)
            if (Near(image.pixel(x, y), colour)) ++n;
    return n;
}

} // namespace

class TracePageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        units_ = FourUnitFlash();
        const QString trace = dir_.filePath(QStringLiteral("four.trace"));
        QFile f(trace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(units_.trace);
        f.close();
        page_ = dir_.filePath(QStringLiteral("four.html"));
        QProcess p;
        p.start(QStringLiteral(TURNSTILE_TRACE_PATH), {"html", trace, "-o", page_});
        QVERIFY(p.waitForFinished(kPatienceMs));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    // Each lane begins with its verdict; the three failed ones are marked so.
    void lanesSayTheirVerdicts() {
        const QString dom = Dump(QString());
        const QList<Lane> lanes = Lanes(dom);
        QCOMPARE(lanes.size(), 4);
        const QStringList expected{"loaded 64 of 64; version 2.0", "block 20 refused (data)",
                                   "boot loader silent after block 15; 1 question without answer",
                                   "version 1.0, expected 2.0; loaded 64 of 64"};
        for (int u = 0; u < 4; ++u) {
            QCOMPARE(lanes[u].port, units_.ports[u]);
            QCOMPARE(lanes[u].verdict, expected[u]);
            QCOMPARE(lanes[u].state, u == 0 ? QStringLiteral("ok") : QStringLiteral("fail"));
        }
        // The script ran: the table counts its rows.
        QVERIFY(dom.contains(QStringLiteral("data-ready=\"1\"")));
    }

    // One axis for the run: the same quiet stretches drawn narrow in every
    // lane, the same moment at the same place, a later one further right.
    void lanesShareOneAxis() {
        const QString dom = Dump(QString());
        const QList<Lane> lanes = Lanes(dom);
        QCOMPARE(lanes.size(), 4);
        static const QRegularExpression fold(QStringLiteral("<i class=\"fold\"[^>]*></i>"));
        QStringList folds;
        for (auto it = fold.globalMatch(lanes[0].canvas); it.hasNext();) folds << it.next().captured(0);
        QVERIFY2(!folds.isEmpty(), qPrintable(lanes[0].canvas.left(400)));
        for (const Lane& lane : lanes) {
            QStringList here;
            for (auto it = fold.globalMatch(lane.canvas); it.hasNext();) here << it.next().captured(0);
            QCOMPARE(here, folds);
        }
        // The start request of each unit, 1 ms apart: the same place within 0.5 %.
        const double first = LeftOf(dom, units_.ports[0], QStringLiteral("boot loader start"));
        QVERIFY(first >= 0);
        for (const QString& port : units_.ports)
            QVERIFY2(qAbs(LeftOf(dom, port, QStringLiteral("boot loader start")) - first) < 0.5, qPrintable(port));
        // The refused unit's line closed long before the silent one's: on one
        // axis its end is well left of the other's.
        const double refusedEnd = LeftOf(dom, units_.ports[1], QStringLiteral("-- closed"));
        const double silentEnd = LeftOf(dom, units_.ports[2], QStringLiteral("-- closed"));
        QVERIFY2(refusedEnd >= 0 && silentEnd >= 0, qPrintable(lanes[1].canvas.right(300)));
        QVERIFY2(refusedEnd + 10 < silentEnd, qPrintable(QStringLiteral("%1 %2").arg(refusedEnd).arg(silentEnd)));
    }

    // A filter given in the address: the table keeps the rows asked for.
    void tableFiltersByTheAddress_data() {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QStringList>("rows");
        const QString refused = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/dev/ttyUSB1")));
        const QString silent = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/dev/ttyUSB2")));
        QTest::newRow("port and kind") << "port=" + refused + "&kind=refused" << QStringList{"<< ND: data refused (answer in 10.0 ms)"};
        QTest::newRow("kind alone") << QStringLiteral("kind=wrong") << QStringList{"<< V1.0: Версия турникета: 1.0 (answer in 9.0 ms)"};
        QTest::newRow("port and search") << "port=" + silent + "&q=no+answer"
                                         << QStringList{"!! no answer to \"GA\" block 16 head within 2.000 s"};
        QTest::newRow("search across ports") << QStringLiteral("q=version+query")
                                             << QStringList{">> version query (AVR)", ">> version query (AVR)"};
    }
    void tableFiltersByTheAddress() {
        QFETCH(QString, fragment);
        QFETCH(QStringList, rows);
        const QString dom = Dump(fragment);
        QStringList shown = ShownRows(dom);
        static const QRegularExpression span(QStringLiteral("</?span[^>]*>"));
        for (QString& s : shown) s.remove(span);
        QCOMPARE(shown, rows);
        QVERIFY2(dom.contains("<output id=\"count\">" + QString::number(rows.size()) + "</output>"), qPrintable(fragment));
    }

    // A mark selected (here through the address, as a click does) selects
    // its row, and the detail names the port with the bytes; a row selected
    // selects its mark.
    void markAndRowSelectEachOther_data() {
        QTest::addColumn<QString>("by"); // "m": the mark's id, "r": the row's
        QTest::newRow("mark") << "m";
        QTest::newRow("row") << "r";
    }
    void markAndRowSelectEachOther() {
        QFETCH(QString, by);
        static const QRegularExpression refused(QStringLiteral("<b id=\"m(\\d+)\" class=\"refused\""));
        const auto m = refused.match(QString::fromUtf8(ReadAll(page_)));
        QVERIFY(m.hasMatch());
        const QString n = m.captured(1);
        const QString dom = Dump("select=" + by + n);
        QVERIFY2(dom.contains("<b id=\"m" + n + "\" class=\"refused sel\""), qPrintable(by));
        QVERIFY2(dom.contains(QRegularExpression("<tr id=\"r" + n + "\"[^>]* class=\"fail sel\"")), qPrintable(by));
        QCOMPARE(dom.count(QStringLiteral(" sel\"")), 2);
        static const QRegularExpression detail(QStringLiteral("<pre id=\"detail\"[^>]*>(.*?)</pre>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        QString shown = detail.match(dom).captured(1);
        shown.remove(QRegularExpression(QStringLiteral("</?span[^>]*>")));
        QVERIFY2(shown.contains(QStringLiteral("/dev/ttyUSB1  &lt;&lt; ND: data refused")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("\n4E 44\nND")), qPrintable(shown));
    }

    // Keys reach every lane and the table: one tab stop in each lane and in
    // the table (the first row shown), the rest reached by the arrows; each
    // mark is a button named by its hover text.
    void lanesAndTableAreTabStops() {
        const QString dom = Dump(QStringLiteral("kind=refused"));
        for (const Lane& lane : Lanes(dom)) {
            QCOMPARE(lane.canvas.count(QStringLiteral("tabindex=\"0\"")), 1);
            QCOMPARE(lane.canvas.count(QStringLiteral("<b ")), lane.canvas.count(QStringLiteral("role=\"button\"")));
        }
        static const QRegularExpression stop(QStringLiteral("<tr id=\"([rp]\\d+)\"[^>]*tabindex=\"0\"[^>]*>"));
        QStringList stops;
        for (auto it = stop.globalMatch(dom); it.hasNext();) stops << it.next().captured(0);
        QCOMPARE(stops.size(), 1);
        QVERIFY2(stops[0].contains(QStringLiteral("data-kind=\"refused\"")) && !stops[0].contains(QStringLiteral("hidden")),
                 qPrintable(stops[0]));
    }

    // Used by hand: keys, clicks, typing and a drag, sent to Chromium over
    // its DevTools pipe, and the page's state read back after each.
    void keysAndClicksWork() {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("python3"), {QStringLiteral(PAGE_BY_HAND_PATH), QStringLiteral("/usr/bin/chromium"), page_,
                                            units_.ports[1], units_.ports[2], units_.ports[3]});
        QVERIFY2(p.waitForStarted(kPatienceMs), "python3 does not start");
        QVERIFY2(p.waitForFinished(180'000), "the page by hand did not finish");
        const QByteArray said = p.readAll();
        qInfo().noquote() << QString::fromUtf8(said);
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, said.constData());
        QCOMPARE(said.count("ok   "), qsizetype(12));
    }

    // One port asked for: its lane still weighs its answer against the
    // version the run expected.
    void onePortKeepsTheRunsExpectation() {
        const QString one = dir_.filePath(QStringLiteral("one.html"));
        QProcess p;
        p.start(QStringLiteral(TURNSTILE_TRACE_PATH),
                {"html", dir_.filePath(QStringLiteral("four.trace")), "-o", one, "--port", units_.ports[3]});
        QVERIFY(p.waitForFinished(kPatienceMs));
        QCOMPARE(p.exitCode(), 0);
        const QList<Lane> lanes = Lanes(QString::fromUtf8(ReadAll(one)));
        QCOMPARE(lanes.size(), 1);
        QCOMPARE(lanes[0].verdict, QStringLiteral("version 1.0, expected 2.0; loaded 64 of 64"));
        QCOMPARE(lanes[0].state, QStringLiteral("fail"));
    }

    // Russian words are marked as such; the page's own are English.
    void languageIsMarked() {
        const QByteArray html = ReadAll(page_);
        QVERIFY(html.contains("<html lang=\"en\">"));
        QVERIFY2(html.contains("<span lang=\"ru\">Версия турникета</span>"), html.left(200).constData());
    }

    // A zoom given in the address widens the run's canvases; marks keep their place on the axis.
    void zoomWidensTheRun() {
        const QString dom = Dump(QStringLiteral("zoom=1:20-30"));
        QVERIFY2(dom.contains(QStringLiteral("data-zoom=\"20.00-30.00\"")), qPrintable(dom.left(300)));
        static const QRegularExpression canvas(QStringLiteral("<div class=\"canvas\" style=\"width: ([0-9.]+)%; left: (-[0-9.]+)%;\">"));
        const auto m = canvas.match(dom);
        QVERIFY2(m.hasMatch(), "no zoomed canvas");
        QCOMPARE(qRound(m.captured(1).toDouble()), 1000);
        QCOMPARE(qRound(m.captured(2).toDouble()), -200);
    }

    // Drawn: the failures' colour on the three failed lanes and on their
    // marks, none on the good lane, whose edge has its own colour.
    void failuresStandOutInTheScreenshot() {
        const QString shot = dir_.filePath(QStringLiteral("four.png"));
        QTemporaryDir profile;
        QProcess chromium;
        chromium.start(QStringLiteral("/usr/bin/chromium"),
                       Browser(profile.path()) << "--screenshot=" + shot << QUrl::fromLocalFile(page_).toString());
        QVERIFY2(chromium.waitForStarted(kPatienceMs), "chromium does not start (apt-get install chromium)");
        QVERIFY2(chromium.waitForFinished(180'000), "chromium did not finish");
        QImage image(shot);
        QVERIFY2(!image.isNull(), chromium.readAllStandardError().constData());
        if (const QByteArray keep = qgetenv("TRACE_PAGE_SCREENSHOT"); !keep.isEmpty()) image.save(QString::fromLocal8Bit(keep));
        const QRgb fail = qRgb(0xd0, 0x02, 0x1b), good = qRgb(0x1a, 0x7f, 0x37);
        // The lanes' edges: 6 pixels from the body's 16-pixel margin.
        const int edge = 18;
        const auto goodBands = Bands(image, edge, good);
        const auto failBands = Bands(image, edge, fail);
        QCOMPARE(goodBands.size(), 1);
        QCOMPARE(failBands.size(), 3);
        QVERIFY(goodBands[0].second <= failBands[0].first);
        const int track = 16 + 300 + 1;
        QCOMPARE(ColourIn(image, fail, track, goodBands[0].first, goodBands[0].second), 0);
        for (const auto& band : failBands)
            QVERIFY2(ColourIn(image, fail, track, band.first, band.second) >= 5 * (band.second - band.first) / 2,
                     qPrintable(QStringLiteral("lane at y %1").arg(band.first)));
    }

private:
    // The page's DOM once its script ran, opened with the fragment.
    QString Dump(const QString& fragment) {
        QUrl url = QUrl::fromLocalFile(page_);
        if (!fragment.isEmpty()) url.setFragment(fragment, QUrl::StrictMode);
        QTemporaryDir profile;
        QProcess chromium;
        chromium.start(QStringLiteral("/usr/bin/chromium"),
                       Browser(profile.path()) << "--dump-dom" << url.toString(QUrl::FullyEncoded));
        if (!chromium.waitForStarted(kPatienceMs) || !chromium.waitForFinished(180'000)) return {};
        return QString::fromUtf8(chromium.readAllStandardOutput());
    }

    QTemporaryDir dir_;
    FourUnits units_;
    QString page_;
};

QTEST_GUILESS_MAIN(TracePageTest)
#include "tst_trace_page.moc"
