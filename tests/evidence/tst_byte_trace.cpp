// The byte trace on a pseudo-terminal: what a port sends and receives and
// what happens to its line, record by record, and the key bytes never in it.
#include "byte_trace.h"
#include "comport.h"
#include "pty_peer.h"
#include "trace_record.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace {
// The records after "trace started", each as "port<TAB>dir<TAB>rest" (the
// time left out), and the times in order.
struct TraceText {
    QStringList records;
    QList<double> times;
};

TraceText readTrace(const QString& path) {
    TraceText out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        const auto r = ParseTraceRecord(line.toStdString());
        if (!r) {
            out.records << QStringLiteral("UNREADABLE: ") + QString::fromUtf8(line);
            continue;
        }
        out.times << r->ms;
        if (r->direction == TraceDirection::Event && r->event.rfind("trace started", 0) == 0) continue;
        out.records << QString::fromUtf8(line.mid(line.indexOf('\t') + 1));
    }
    return out;
}

const QString kOpened = QStringLiteral("--\topened 9600 baud, 8N1, no flow control, DTR and RTS off");

const QByteArray kHead("\x41\x11\x40", 3);
// A key block as the link sends it: each nibble n as (15-n)*16+n.
const QByteArray kKey = QByteArray::fromHex("5AF05AE15AD25AC35AB45AA5");

QByteArray traceBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of the records in one direction, in order, as hex pairs ("**"
// for a masked byte), joined by blanks.
QString streamOf(const QString& path, TraceDirection direction) {
    QStringList pairs;
    const QList<QByteArray> lines = traceBytes(path).split('\n');
    for (const QByteArray& line : lines) {
        const auto r = ParseTraceRecord(line.toStdString());
        if (!r || r->direction != direction) continue;
        for (std::size_t i = 0; i < r->bytes.size(); ++i)
            pairs << (r->HasMask() && r->masked[i]
                          ? QStringLiteral("**")
                          : QString::fromLatin1(QByteArray(1, r->bytes[i]).toHex().toUpper()));
    }
    return pairs.join(QLatin1Char(' '));
}

QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString masks(int count) {
    QStringList m;
    for (int i = 0; i < count; ++i) m << QStringLiteral("**");
    return m.join(QLatin1Char(' '));
}

// The key in the clear, in any record: its hex pairs, or a run of its bytes.
void verifyKeyNeverShown(const QString& path) {
    const QByteArray all = traceBytes(path);
    QVERIFY2(!all.contains(kKey.toHex(' ').toUpper()), all.constData());
    QVERIFY2(!all.contains(kKey.mid(4).toHex(' ').toUpper()), all.constData());
    QVERIFY2(!all.contains(kKey.mid(4)), all.constData());
}

// The key write as the turnstile link makes it: three writes, the key secret.
void writeKey(TComPort& port) {
    port.Write(kHead.constData(), 3);
    port.WriteStr("KM");
    port.Write(kKey.constData(), int(kKey.size()), WriteSecrecy::Secret);
}

// The peer sends bytes and the port reads them one at a time, as the link's
// parser does; then the event loop has a turn (what is held is written once
// the line is quiet for the join window).
void receive(PtyPeer& peer, TComPort& port, const QByteArray& bytes) {
    QVERIFY(peer.write(bytes));
    QTRY_COMPARE(port.InputCount(), int(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i) QVERIFY(port.ReadChar());
    QCoreApplication::processEvents();
}
} // namespace

class TestByteTrace : public QObject {
    Q_OBJECT
private slots:
    void init() {
        peer = std::make_unique<PtyPeer>();
        QVERIFY(dir.isValid());
        tracePath = dir.filePath(QStringLiteral("trace-%1.txt").arg(++runs));
        QString error;
        QVERIFY2(StartByteTrace(tracePath, &error), qPrintable(error));
        QVERIFY(ByteTraceOn());
    }
    void cleanup() {
        StopByteTrace();
        peer.reset();
    }

    void recordsASessionOnTheLine() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        port.WriteStr("TUR");
        QCOMPARE(peer->readExactly(3), QByteArray("TUR"));
        QVERIFY(peer->write(QByteArray("OK\0\xFF", 4)));
        QVERIFY(peer->waitUntilWaiting(4));
        std::string got;
        QTRY_COMPARE(port.InputCount(), 4);
        // Read one at a time, as the link's parser does: one record all the same.
        for (int i = 0; i < 4; ++i) QVERIFY(port.ReadChar());
        QCoreApplication::processEvents();
        port.Close();

        const TraceText t = readTrace(tracePath);
        const QStringList expected = {
            name + QLatin1Char('\t') + kOpened,
            name + QStringLiteral("\t>>\t54 55 52\tTUR"),
            name + QStringLiteral("\t<<\t4F 4B 00 FF\tOK.."),
            name + QStringLiteral("\t--\tclosed"),
        };
        QCOMPARE(t.records, expected);
        for (int i = 1; i < t.times.size(); ++i) QVERIFY(t.times[i] >= t.times[i - 1]);
    }

    // What was received is written before what is sent after it, even when
    // the answer goes out before control is back in the event loop.
    void receivedBeforeTheAnswerToIt() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        QVERIFY(peer->write("D1"));
        QTRY_COMPARE(port.InputCount(), 2);
        std::string got;
        QCOMPARE(port.ReadStr(got, 2), 2);
        port.WriteStr("A25");
        port.Close();
        const QStringList r = readTrace(tracePath).records;
        QCOMPARE(r.mid(1, 2), QStringList({name + QStringLiteral("\t<<\t44 31\tD1"),
                                           name + QStringLiteral("\t>>\t41 32 35\tA25")}));
    }

    // Bytes read in several turns of the event loop, as a slow line brings
    // them, are one record while the line is not quiet for the join window;
    // the next record of any kind ends it.
    void readsWithinTheJoinWindowAreOneRecord() {
        SetByteTraceJoinQuietMs(60'000); // never quiet within this test
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        for (const QByteArray piece : {QByteArray("N"), QByteArray("I"), QByteArray("KET")}) {
            receive(*peer, port, piece);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        }
        port.WriteStr("TUR");
        port.Close();
        QCOMPARE(readTrace(tracePath).records.mid(1, 2),
                 QStringList({name + QStringLiteral("\t<<\t4E 49 4B 45 54\tNIKET"),
                              name + QStringLiteral("\t>>\t54 55 52\tTUR")}));
    }

    // A quiet line ends the record: with no window each turn of the event
    // loop does.
    void quietLineEndsTheRecord() {
        SetByteTraceJoinQuietMs(0);
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        receive(*peer, port, "NI");
        QTRY_VERIFY(traceBytes(tracePath).contains("\t<<\t4E 49\tNI\n"));
        receive(*peer, port, "KET");
        QTRY_VERIFY(traceBytes(tracePath).contains("\t<<\t4B 45 54\tKET\n"));
        port.Close();
    }

    // A line that never falls quiet still reaches the file: a record holds at
    // most 4096 bytes, written as soon as they are there.
    void endlessStreamStillReachesTheFile() {
        SetByteTraceJoinQuietMs(60'000);
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        const QByteArray chunk(1000, 'D');
        for (int i = 0; i < 5; ++i) {
            QVERIFY(peer->write(chunk));
            QTRY_COMPARE(port.InputCount(), int(chunk.size()));
            std::string got;
            QCOMPARE(port.ReadStr(got, int(chunk.size())), int(chunk.size()));
        }
        // Nothing else happened on the line, and the window is not over.
        const QString stream = streamOf(tracePath, TraceDirection::Received);
        QCOMPARE(stream.count(QStringLiteral("44")), 5000);
        port.Close();
    }

    // The key write in its three writes, as the turnstile link sends it: the
    // head and the tag in the clear, the 12 key bytes masked.
    void masksTheKeyWrite() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        const QByteArray key("\x0A\x0B\x0C\x0D\x0E\x0F\x01\x02\x03\x04\x05\x06", 12);
        port.Write("\x41\x11\x40", 3);
        port.WriteStr("KM");
        port.Write(key.constData(), int(key.size()), WriteSecrecy::Secret);
        QCOMPARE(peer->readExactly(17), QByteArray("\x41\x11\x40KM", 5) + key);
        port.Close();

        const QStringList r = readTrace(tracePath).records;
        QCOMPARE(r.mid(1, 3),
                 QStringList({name + QStringLiteral("\t>>\t41 11 40\tA.@"),
                              name + QStringLiteral("\t>>\t4B 4D\tKM"),
                              name + QStringLiteral("\t>>\t** ** ** ** ** ** ** ** ** ** ** **\t"
                                                    "************\tkey masked")}));
        QFile f(tracePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(!all.contains(key.toHex(' ').toUpper()));
        QVERIFY(!all.contains("0A 0B 0C"));
    }

    // The line stops taking output after the head of a key write: the tag's
    // write times out and the key is never sent. The next key write goes whole:
    // its head and tag in the clear, exactly its 12 key bytes masked.
    void failedKeyWriteThenAGoodOne() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        port.Write(kHead.constData(), 3);
        QCOMPARE(peer->readExactly(3), kHead);
        QVERIFY(peer->fillLineTowardsPeer());
        QVERIFY_THROWS_EXCEPTION(EComPort, port.WriteStr("KM"));
        peer->drain();

        writeKey(port);
        QCOMPARE(peer->readExactly(17), kHead + "KM" + kKey);
        port.WriteStr("TUR");
        QCOMPARE(peer->readExactly(3), QByteArray("TUR"));
        port.Close();

        QCOMPARE(streamOf(tracePath, TraceDirection::Sent),
                 hexOf(kHead + "KM") + ' ' + hexOf(kHead + "KM") + ' ' + masks(12) + ' ' + hexOf("TUR"));
        verifyKeyNeverShown(tracePath);
    }

    // Firmware data is not a key write, whatever bytes it holds: a "KM" in a
    // block, or split over two writes, masks nothing.
    void dataThatHoldsKMIsNotMasked() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        const QByteArray block = "D" + QByteArray("0123KM456789ABCDEF") + kKey + "K";
        port.Write(block.constData(), int(block.size()));
        port.Write("M0123456789AB", 13);
        QCOMPARE(peer->readExactly(int(block.size()) + 13), block + "M0123456789AB");
        port.Close();
        QCOMPARE(streamOf(tracePath, TraceDirection::Sent), hexOf(block + "M0123456789AB"));
        QVERIFY(!traceBytes(tracePath).contains("**"));
        QVERIFY(!traceBytes(tracePath).contains("key masked"));
    }

    // A line that echoes what it is sent: the key comes back among the
    // received bytes, in pieces that the event loop writes in between. Those
    // 12 bytes are masked, and so is a start of the key that came before
    // them; the head, the tag and the controller's answer are not. Past the
    // window after the write, the key's bytes are the controller's own.
    void echoedKeyIsMasked() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        writeKey(port);
        const QByteArray sent = peer->readExactly(17);
        QCOMPARE(sent, kHead + "KM" + kKey);
        const QByteArray notTheKey = kKey.left(2) + "X";
        receive(*peer, port, notTheKey);
        receive(*peer, port, sent.left(8));
        receive(*peer, port, sent.mid(8, 4));
        receive(*peer, port, sent.mid(12) + "OKOK1OKOK2");
        port.WriteStr("TUR");
        QCOMPARE(peer->readExactly(3), QByteArray("TUR"));
        const QByteArray reports = QByteArray("PXD1").repeated(9);
        receive(*peer, port, reports);
        receive(*peer, port, kKey);
        port.Close();

        QCOMPARE(streamOf(tracePath, TraceDirection::Sent),
                 hexOf(kHead + "KM") + ' ' + masks(12) + ' ' + hexOf("TUR"));
        QCOMPARE(streamOf(tracePath, TraceDirection::Received),
                 masks(2) + ' ' + hexOf("X" + kHead + "KM") + ' ' + masks(12) + ' ' + hexOf("OKOK1OKOK2") +
                     ' ' + hexOf(reports) + ' ' + hexOf(kKey));
        const QByteArray all = traceBytes(tracePath);
        QCOMPARE(all.count(kKey.toHex(' ').toUpper()), 1);
        QVERIFY(all.indexOf(kKey.toHex(' ').toUpper()) > all.indexOf("50 58 44 31"));
    }

    // Whatever shape the echo of the key comes back in, for any key, no two
    // of the key's bytes stand readable side by side among the received
    // bytes, and the controller's answer after it stays readable.
    void inexactEchoNeverShowsTheKey_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("shape");
        // Each nibble n as (15-n)*16+n; 4B is "K", 5A "Z", 78 "x", 69 "i".
        const QList<QPair<const char*, QByteArray>> keys = {
            {"digits", kKey},
            {"all K", QByteArray::fromHex("4B4B4B4B4B4B4B4B4B4B4B4B")},
            {"letters", QByteArray::fromHex("4B5A4B5A78694B0F2D3C1EF0")},
            {"K last", QByteArray::fromHex("F0E1D2C3B4A5968778695A4B")},
        };
        const QStringList shapes = {"exact", "byte lost", "last byte changed", "byte doubled",
                                    "noise inside", "split across records", "late", "head lost"};
        for (const auto& [keyName, key] : keys)
            for (const QString& shape : shapes)
                QTest::addRow("%s, %s", keyName, qPrintable(shape)) << key << shape;
    }
    void inexactEchoNeverShowsTheKey() {
        QFETCH(QByteArray, key);
        QFETCH(QString, shape);
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        port.Write(kHead.constData(), 3);
        port.WriteStr("KM");
        port.Write(key.constData(), int(key.size()), WriteSecrecy::Secret);
        QCOMPARE(peer->readExactly(17), kHead + "KM" + key);

        QByteArray echo = key;
        QByteArray head = kHead + "KM";
        if (shape == "byte lost") echo.remove(5, 1);
        if (shape == "last byte changed") echo[11] = char(echo[11] ^ 0x80);
        if (shape == "byte doubled") echo.insert(6, echo[6]);
        if (shape == "noise inside") echo.insert(4, '#');
        if (shape == "head lost") head.remove(4, 1);
        const QByteArray answer = "OKOK1OKOK2";
        if (shape == "split across records") {
            receive(*peer, port, head + echo.left(5));
            TraceEvent(name, QStringLiteral("between"));
            receive(*peer, port, echo.mid(5) + answer);
        } else if (shape == "late") {
            receive(*peer, port, head);
            QTest::qWait(30);
            receive(*peer, port, echo.left(7));
            QTest::qWait(30);
            receive(*peer, port, echo.mid(7));
            QTest::qWait(30);
            receive(*peer, port, answer);
        } else {
            receive(*peer, port, head + echo + answer);
        }
        port.Close();

        // The received bytes in order, nullopt where masked.
        std::vector<std::optional<char>> got;
        for (const QByteArray& line : traceBytes(tracePath).split('\n')) {
            const auto r = ParseTraceRecord(line.toStdString());
            if (!r || r->direction != TraceDirection::Received) continue;
            for (std::size_t i = 0; i < r->bytes.size(); ++i)
                got.push_back(r->HasMask() && r->masked[i] ? std::nullopt : std::optional<char>(r->bytes[i]));
        }
        QCOMPARE(got.size(), std::size_t(head.size() + echo.size() + answer.size()));
        for (std::size_t i = 1; i < got.size(); ++i)
            QVERIFY2(!(got[i - 1] && got[i] && key.contains(*got[i - 1]) && key.contains(*got[i])),
                     qPrintable(QStringLiteral("key bytes in clear at %1: %2").arg(i).arg(streamOf(tracePath, TraceDirection::Received))));
        QVERIFY2(streamOf(tracePath, TraceDirection::Received).endsWith(hexOf(answer)),
                 qPrintable(streamOf(tracePath, TraceDirection::Received)));
        verifyKeyNeverShown(tracePath);
    }

    // The echo's start is written masked when another record comes before the
    // rest of it; the rest is masked when it comes.
    void echoCutByAnotherRecordStaysMasked() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        writeKey(port);
        QCOMPARE(peer->readExactly(17), kHead + "KM" + kKey);
        receive(*peer, port, kKey.left(5));
        TraceEvent(name, QStringLiteral("line handed to the loader"));
        receive(*peer, port, kKey.mid(5));
        port.Close();
        QCOMPARE(streamOf(tracePath, TraceDirection::Received), masks(12));
        verifyKeyNeverShown(tracePath);
    }

    void failedOpenSaysWhy() {
        const QString name = dir.filePath(QStringLiteral("no-such-port"));
        TComPort port;
        port.SetPort(name);
        QVERIFY_THROWS_EXCEPTION(EComPort, port.Open());
        const QStringList r = readTrace(tracePath).records;
        QCOMPARE(r.size(), 1);
        QVERIFY2(r[0].startsWith(name + QStringLiteral("\t--\topen failed, no such device: Unable to open com port")),
                 qPrintable(r[0]));
    }

    void lostLine() {
        const QString name = peer->slavePath();
        TComPort port;
        port.SetPort(name);
        port.Open();
        QSignalSpy lost(&port, &TCustomComPort::LineLost);
        peer->closeMaster();
        QVERIFY(lost.wait(5000));
        const QStringList r = readTrace(tracePath).records;
        QCOMPARE(r.mid(1), QStringList({name + QStringLiteral("\t--\tline lost"),
                                        name + QStringLiteral("\t--\tclosed")}));
    }

    void eventsInWords() {
        TraceEvent(QStringLiteral("COM2"), QStringLiteral("line handed to the loader"));
        QCOMPARE(readTrace(tracePath).records,
                 QStringList({QStringLiteral("COM2\t--\tline handed to the loader")}));
    }

    // A second start appends: the trace of a run that ended badly stays.
    void appendsToAnEarlierTrace() {
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("first run"));
        StopByteTrace();
        QString error;
        QVERIFY(StartByteTrace(tracePath, &error));
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("second run"));
        QFile f(tracePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QCOMPARE(all.count("trace started"), 2);
        QVERIFY(all.indexOf("first run") < all.indexOf("second run"));
    }

    void environmentNamesTheFile() {
        StopByteTrace();
        const QString path = dir.filePath(QStringLiteral("from-env.txt"));
        qputenv(kTraceEnvironmentVariable, path.toUtf8());
        QString error;
        QVERIFY(StartByteTrace(QString(), &error));
        QCOMPARE(ByteTraceFile(), path);
        StopByteTrace();
        qunsetenv(kTraceEnvironmentVariable);
        QVERIFY(StartByteTrace(QString(), &error)); // neither: off, and no failure
        QVERIFY(!ByteTraceOn());
    }

    void unwritableFileIsRefused() {
        StopByteTrace();
        QString error;
        QVERIFY(!StartByteTrace(dir.filePath(QStringLiteral("no-folder/trace.txt")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!ByteTraceOn());
        // The port works on untraced.
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        port.WriteStr("TUR");
        QCOMPARE(peer->readExactly(3), QByteArray("TUR"));
    }

private:
    std::unique_ptr<PtyPeer> peer;
    QTemporaryDir dir;
    QString tracePath;
    int runs = 0;
};

QTEST_GUILESS_MAIN(TestByteTrace)
#include "tst_byte_trace.moc"
