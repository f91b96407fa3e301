// The byte trace's records: the text each kind of record becomes, reading it
// back, and the key bytes of a key write masked however the writes split them.
#include "trace_record.h"

#include <QTest>

#include <string>

// These declarations let TraceRecord and std::string serve as QTest data columns, so the rows
// below can carry whole records and raw byte strings through QFETCH.
Q_DECLARE_METATYPE(TraceRecord)
Q_DECLARE_METATYPE(std::string)

namespace {
// Builds a sent or received record. The masked vector holds one flag per byte, and the default
// empty vector flags none. As the formats rows show, a flagged byte prints as ** in the hex column
// and * in the ASCII column, and the line ends with a key masked note.
TraceRecord bytesRecord(TraceDirection d, double ms, const std::string& port, const std::string& bytes,
                        std::vector<bool> masked = {}) {
    TraceRecord r;
    r.ms = ms;
    r.port = port;
    r.direction = d;
    r.bytes = bytes;
    r.masked = std::move(masked);
    return r;
}

// Direction is left at TraceRecord's default. readsBackWhatItWrites compares it with the direction
// parsed from the -- column, so that default must be what -- reads back as.
TraceRecord eventRecord(double ms, const std::string& port, const std::string& words) {
    TraceRecord r;
    r.ms = ms;
    r.port = port;
    r.event = words;
    return r;
}

// The key write as the turnstile link sends it: head, tag, 12 key bytes.
const std::string kHead("\x41\x11\x40", 3);
// These 12 bytes are the only ones masksTheKeyBytes expects to be flagged.
const std::string kKey("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);

// A flag past the end of masked counts as unmasked, so an empty result compares as all dots.
// Comparing strings makes a failure show where the masks differ.
QString flags(const std::vector<bool>& masked, std::size_t size) {
    QString out;
    for (std::size_t i = 0; i < size; ++i) out += (i < masked.size() && masked[i]) ? u'*' : u'.';
    return out;
}
} // namespace

class TestTraceRecord : public QObject {
    Q_OBJECT
private slots:
    // Times print with three decimals: 12.5 becomes 12.500, and 3 becomes 3.000. In the ASCII
    // column, bytes 00, 7F and FF each print as a dot.
    void formats_data() {
        QTest::addColumn<TraceRecord>("record");
        QTest::addColumn<QString>("line");
        QTest::newRow("sent poll") << bytesRecord(TraceDirection::Sent, 12.5, "COM3", "TUR")
                                   << "12.500\tCOM3\t>>\t54 55 52\tTUR";
        QTest::newRow("received with control bytes")
            << bytesRecord(TraceDirection::Received, 0.001, "/dev/ttyUSB0", std::string("OK\0\x7F\xFF", 5))
            << "0.001\t/dev/ttyUSB0\t<<\t4F 4B 00 7F FF\tOK...";
        QTest::newRow("masked bytes")
            << bytesRecord(TraceDirection::Sent, 3, "COM1", std::string("\x00\x00\x41", 3), {true, true, false})
            << "3.000\tCOM1\t>>\t** ** 41\t**A\tkey masked";
        QTest::newRow("event") << eventRecord(1000, "COM1", "line lost") << "1000.000\tCOM1\t--\tline lost";
        QTest::newRow("program event, no port") << eventRecord(0, "", "trace started")
                                                << "0.000\t\t--\ttrace started";
        // Replacing the tab and line end keeps the record on one line, with its tab columns in
        // place.
        QTest::newRow("tab and line end in a name become blanks")
            << eventRecord(2, "a\tb", "one\ntwo") << "2.000\ta b\t--\tone two";
    }
    void formats() {
        QFETCH(TraceRecord, record);
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(FormatTraceRecord(record)), line);
    }

    // Reusing the formats rows means every line the formatter writes must also parse.
    void readsBackWhatItWrites_data() { formats_data(); }
    void readsBackWhatItWrites() {
        QFETCH(TraceRecord, record);
        QFETCH(QString, line);
        // The appended carriage return checks that a CRLF line end is dropped. The round trip
        // compares the reformatted line, the direction and whether a mask is present, not every
        // field.
        const auto back = ParseTraceRecord(line.toStdString() + "\r");
        QVERIFY(back);
        QCOMPARE(FormatTraceRecord(*back), line.toStdString());
        QCOMPARE(int(back->direction), int(record.direction));
        QCOMPARE(back->HasMask(), record.HasMask());
    }

    // By these rows, hex must be upper-case and its pairs blank-separated. The ASCII column must
    // be as long as the bytes, a mask and its note come only together, and a byte record needs at
    // least one byte.
    void refusesOtherLines_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("no direction") << "1.0\tCOM1";
        QTest::newRow("unknown direction") << "1.0\tCOM1\t<>\t41\tA";
        QTest::newRow("time not a number") << "x\tCOM1\t>>\t41\tA";
        QTest::newRow("lower-case hex") << "1.0\tCOM1\t>>\t4f\tO";
        QTest::newRow("pairs not blank-separated") << "1.0\tCOM1\t>>\t4142\tAB";
        QTest::newRow("ASCII of another length") << "1.0\tCOM1\t>>\t41 42\tA";
        QTest::newRow("mask without its note") << "1.0\tCOM1\t>>\t** 41\t*A";
        QTest::newRow("note without a mask") << "1.0\tCOM1\t>>\t41\tA\tkey masked";
        QTest::newRow("no bytes") << "1.0\tCOM1\t<<\t\t";
    }
    void refusesOtherLines() {
        QFETCH(QString, line);
        QVERIFY(!ParseTraceRecord(line.toStdString()));
    }

    // The key write fed as the link writes it, in other splits, and with more
    // bytes behind the key (a check code): exactly the 12 key bytes are masked.
    void masksTheKeyBytes_data() {
        QTest::addColumn<QList<int>>("cuts"); // chunk lengths; the rest is the last chunk
        QTest::addColumn<std::string>("tail");
        QTest::newRow("as the link writes it: head, tag, key") << QList<int>{3, 2} << std::string();
        QTest::newRow("one write") << QList<int>{} << std::string();
        QTest::newRow("byte by byte") << QList<int>(16, 1) << std::string();
        QTest::newRow("tag split between writes") << QList<int>{4, 1, 5} << std::string();
        QTest::newRow("key split") << QList<int>{5, 7} << std::string();
        QTest::newRow("check code follows in the same write") << QList<int>{} << std::string("\xAB\xCD", 2);
        QTest::newRow("check code follows split") << QList<int>{3, 2, 11} << std::string("\xAB\xCD", 2);
    }
    // The stream is TUR, head, KM, key, tail and TUR again: 23 bytes without a tail. Feed may
    // return empty, meaning nothing is masked, or one flag per byte of the chunk.
    void masksTheKeyBytes() {
        QFETCH(QList<int>, cuts);
        QFETCH(std::string, tail);
        const std::string all = "TUR" + kHead + "KM" + kKey + tail + "TUR";
        KeyWriteMask mask;
        std::vector<bool> flagsAll;
        std::size_t at = 0;
        for (int i = 0; at < all.size(); ++i) {
            // A chunk takes the next cut while cuts remain, then everything left. For example,
            // byte by byte gives sixteen 1-byte chunks and then one last 7-byte chunk.
            const std::size_t n = i < cuts.size() ? std::size_t(cuts[i]) : all.size() - at;
            const std::string chunk = all.substr(at, n);
            std::vector<bool> f = mask.Feed(chunk);
            QVERIFY(f.empty() || f.size() == chunk.size());
            // An empty result is padded to unmasked flags, so flagsAll stays aligned with all.
            f.resize(chunk.size(), false);
            flagsAll.insert(flagsAll.end(), f.begin(), f.end());
            at += n;
        }
        // keyAt = 3 for TUR + 3 for the head + 2 for the tag = 8, so bytes 8 to 19 must be flagged
        // and every other byte must not.
        const std::size_t keyAt = 3 + kHead.size() + 2;
        std::vector<bool> expected(all.size(), false);
        for (std::size_t i = 0; i < kKey.size(); ++i) expected[keyAt + i] = true;
        QCOMPARE(flags(flagsAll, all.size()), flags(expected, all.size()));
    }

    // After Reset, the leftover K must not pair with the next M as a tag, so the key that follows
    // is not masked.
    void aNewLineForgetsAHalfTag() {
        KeyWriteMask mask;
        QVERIFY(mask.Feed("K").empty());
        mask.Reset();
        QVERIFY(mask.Feed("M" + kKey).empty());
    }
};

QTEST_APPLESS_MAIN(TestTraceRecord)
#include "tst_trace_record.moc"
