// The console's words for the loader's events: each event's log line, byte
// for byte, and the line for a loading that stopped short.
#include "loader_texts.h"

#include <QTest>

// Registering both types lets QTest::addColumn and QFETCH carry LoaderEvent and LoaderOutcome
// values through the data rows.
Q_DECLARE_METATYPE(LoaderEvent)
Q_DECLARE_METATYPE(LoaderOutcome)

namespace {

// Copies the std::string's bytes unchanged into a QByteArray, so each check below compares exactly
// what the loader texts produce.
QByteArray Utf8(const std::string& text) { return QByteArray::fromStdString(text); }

} // namespace

class TestLoaderTexts : public QObject {
    Q_OBJECT

private slots:
    void eventLines_data() {
        QTest::addColumn<LoaderEvent>("event");
        QTest::addColumn<QByteArray>("line"); // empty: the event adds no line
        using K = LoaderEventKind;
        QTest::newRow("SPM: no line") << LoaderEvent{K::BootLoaderReady} << QByteArray();
        QTest::newRow("APL: no line") << LoaderEvent{K::Applied} << QByteArray();
        QTest::newRow("lost line: the serial layer's words")
            << LoaderEvent{K::LineLost} << QByteArray();
        QTest::newRow("NC") << LoaderEvent{K::HeadRefused} << QByteArray("Wrong CRC Gamm!!");
        QTest::newRow("ND") << LoaderEvent{K::DataRefused} << QByteArray("Wrong CRC DATA!!");
        QTest::newRow("NW") << LoaderEvent{K::WriteRefused} << QByteArray("Error Programm Data!!");
        // Even with 8 of 8, Finished gives its own words, not "Loading is 100%".
        QTest::newRow("last OW")
            << LoaderEvent{K::Finished, 8, 8} << QByteArray("Loading is finished!!!!");
        // The percent is count * 100 / total rounded to the nearest whole, with an exact half
        // going to the even neighbour: 37.5 gives 38, 0.5 gives 0, 57.5 gives 58, but 54.5 gives
        // 54.
        QTest::newRow("3 of 8 is 38") << LoaderEvent{K::BlockConfirmed, 3, 8}
                                      << QByteArray("Loading is 38%");
        QTest::newRow("1 of 200: one half goes to 0")
            << LoaderEvent{K::BlockConfirmed, 1, 200} << QByteArray("Loading is 0%");
        // 255 of 256 is 99.6, which rounds up to 100 although the last block is not yet confirmed.
        QTest::newRow("255 of 256 is 100")
            << LoaderEvent{K::BlockConfirmed, 255, 256} << QByteArray("Loading is 100%");
        QTest::newRow("23 of 40: 57.5 goes to 58")
            << LoaderEvent{K::BlockConfirmed, 23, 40} << QByteArray("Loading is 58%");
        QTest::newRow("109 of 200: 54.5 goes to 54")
            << LoaderEvent{K::BlockConfirmed, 109, 200} << QByteArray("Loading is 54%");
        QTest::newRow("2 of 256: 0.78 goes to 1")
            << LoaderEvent{K::BlockConfirmed, 2, 256} << QByteArray("Loading is 1%");
        QTest::newRow("1 of 3 is 33") << LoaderEvent{K::BlockConfirmed, 1, 3}
                                      << QByteArray("Loading is 33%");
        QTest::newRow("2 of 3 is 67") << LoaderEvent{K::BlockConfirmed, 2, 3}
                                      << QByteArray("Loading is 67%");
    }
    void eventLines() {
        QFETCH(LoaderEvent, event);
        QFETCH(QByteArray, line);
        // Comparing space-separated hex dumps makes a failure show the differing bytes, and an
        // empty expected line requires LoaderLogLine to return an empty string.
        QCOMPARE(Utf8(LoaderLogLine(event)).toHex(' '), line.toHex(' '));
    }

    void endLines_data() {
        QTest::addColumn<LoaderOutcome>("outcome");
        QTest::addColumn<QString>("line");
        using O = LoaderOutcome;
        // The fields are kind, confirmed blocks, total blocks and cause; only the two counts
        // appear in the broken-off line.
        QTest::newRow("broken off, 3 of 8")
            << O{O::Kind::BrokenOff, 3, 8, LoaderCause::BootLoaderStopped}
            << QStringLiteral("Загрузка прервана: подтверждено блоков 3 из 8");
        // The cause here differs from the row above, yet the wording is the same, so the cause
        // never reaches this line.
        QTest::newRow("broken off before any block, whatever the cause")
            << O{O::Kind::BrokenOff, 0, 5, LoaderCause::LineLost}
            << QStringLiteral("Загрузка прервана: подтверждено блоков 0 из 5");
        QTest::newRow("finished: no line") << O{O::Kind::Finished, 2, 2} << QString();
        QTest::newRow("not started: no line")
            << O{O::Kind::NotStarted, 0, 0, LoaderCause::NoImage} << QString();
    }
    void endLines() {
        QFETCH(LoaderOutcome, outcome);
        QFETCH(QString, line);
        // The expected text is turned into UTF-8 so the Cyrillic letters are compared byte for
        // byte with what LoaderEndLine returns.
        QCOMPARE(Utf8(LoaderEndLine(outcome)).toHex(' '), line.toUtf8().toHex(' '));
    }

    // A refusal's place, for the records beside the box; a stray end mark
    // says so, and is the same box as a wrong length.
    void refusalPlaces() {
        // A QByteArray built from a char pointer stops at the first zero byte, so the two messages
        // are compared as C strings.
        QCOMPARE(QByteArray(ImageReadMessage(ImageReadResult::TextAfterEndMark).data()),
                 QByteArray(ImageReadMessage(ImageReadResult::BadLength).data()));
        // Only TextAfterEndMark adds a reason after the line number; BadFormat gives the number
        // alone, and NoLines and CannotRead give no place at all.
        QCOMPARE(ImageRefusalPlace(ImageReadResult::TextAfterEndMark, 2), std::string("line 2: text after the Ctrl-Z end mark"));
        QCOMPARE(ImageRefusalPlace(ImageReadResult::BadFormat, 17), std::string("line 17"));
        QCOMPARE(ImageRefusalPlace(ImageReadResult::NoLines, 0), std::string());
        QCOMPARE(ImageRefusalPlace(ImageReadResult::CannotRead, 0), std::string());
    }
};

// The test object runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLoaderTexts)
#include "tst_loader_texts.moc"
