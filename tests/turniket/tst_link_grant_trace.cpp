// A card's grant and the byte trace: the grant is on the line before the
// trace writes the records of that card, and the records still reach the
// file whole and in the line's order, also when the trace ends right after.
// The test holds the trace's writing back at each record until the grant
// shows on the controller's side (or a second has passed), so a grant that
// waited for the trace would be missing there.
#include "byte_trace.h"
#include "card_answer.h"
#include "link_fixture.h"
#include "trace_record.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>

namespace {
// The grant of a card read at reader 1 and at reader 2 on a link that is not
// inverted: entry and exit.
const QByteArray kGrantReader1("A15");
const QByteArray kGrantReader2("A25");

QByteArray dialogue(char reader, quint16 shortNumber) {
    return QByteArray("D1O1") + cardReport(reader, shortNumber, 0, 0x01020304u + shortNumber);
}

// A record as the trace wrote it, with what the controller had of the link's
// bytes at that moment.
struct Written {
    TraceRecord record;
    QByteArray onLine;
    bool cardsEnd = false; // the card's last bytes, or a grant
};

QList<TraceRecord> readTrace(const QString& path) {
    QList<TraceRecord> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const auto r = ParseTraceRecord(line.toStdString());
        if (!r) {
            TraceRecord bad;
            bad.event = "UNREADABLE " + line.toStdString();
            out << bad;
            continue;
        }
        out << *r;
    }
    return out;
}

QByteArray bytesOf(const TraceRecord& r) { return QByteArray::fromStdString(r.bytes); }

// The file's records of the line as "R hex" and "S hex", neighbours of the
// same direction joined (how received bytes are cut into records depends on
// the join window), the events left out.
QStringList lineRecords(const QList<TraceRecord>& records) {
    QStringList out;
    QByteArray run;
    TraceDirection runDirection = TraceDirection::Event;
    const auto close = [&] {
        if (runDirection != TraceDirection::Event)
            out << (runDirection == TraceDirection::Sent ? QStringLiteral("S ") : QStringLiteral("R ")) + hex(run);
        run.clear();
    };
    for (const TraceRecord& r : records) {
        if (r.direction == TraceDirection::Event) continue;
        if (r.direction != runDirection) close();
        runDirection = r.direction;
        run += bytesOf(r);
    }
    close();
    return out;
}
} // namespace

class TestLinkGrantTrace : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir.isValid());
        tracePath = dir.filePath(QStringLiteral("run-%1.trace").arg(++runs));
        QString error;
        QVERIFY2(StartByteTrace(tracePath, &error), qPrintable(error));
        f = std::make_unique<LinkOnPty>(isNotInvers);
        f->link.OnEvent = [this](QObject*, const LinkEvent& e) {
            if (const auto* c = std::get_if<CardData>(&e)) AnswerCard(f->link, c->Card, false);
        };
        written.clear();
        onLine.clear();
        cardIn = false;
        cardTail.clear();
        expectedGrant.clear();
        SetByteTraceWriteHook([this](std::string_view line) { holdBack(line); });
        f->open();
    }
    void cleanup() {
        SetByteTraceWriteHook({});
        StopByteTrace();
        f.reset();
    }

    void grantLeavesBeforeTheCardsRecords_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("grant");
        QTest::newRow("reader 1, the dialogue in one piece") << QList<QByteArray>{dialogue('1', 7)} << kGrantReader1;
        QTest::newRow("reader 2, the dialogue in one piece") << QList<QByteArray>{dialogue('2', 8)} << kGrantReader2;
        const QByteArray d = dialogue('1', 9);
        QTest::newRow("reader 1, D1, O1 and the report apart")
            << QList<QByteArray>{d.left(2), d.mid(2, 2), d.mid(4)} << kGrantReader1;
    }
    void grantLeavesBeforeTheCardsRecords() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, grant);
        expectedGrant = grant;
        cardTail = pieces.last().right(4);
        QByteArray all;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            cardIn = i + 1 == pieces.size();
            QVERIFY(f->deliver(pieces[i]));
            all += pieces[i];
        }
        QTRY_VERIFY_WITH_TIMEOUT(takeLine().contains(grant), 3000);
        COMPARE_BYTES(onLine, grant);
        StopByteTrace();

        // Each record that holds the card's end or its grant was written with
        // the grant already on the line.
        int checked = 0;
        for (const Written& w : written) {
            if (!w.cardsEnd) continue;
            ++checked;
            QVERIFY2(w.onLine.contains(grant), qPrintable(QStringLiteral("%1 written before the grant left: "
                                                                         "the line had [%2]")
                                                              .arg(QString::fromStdString(FormatTraceRecord(w.record)),
                                                                   hex(w.onLine))));
        }
        QVERIFY2(checked >= 2, "the card's last record and its grant's record");
        // The file: the card whole, then its grant.
        QCOMPARE(lineRecords(readTrace(tracePath)), (QStringList{QStringLiteral("R ") + hex(all),
                                                                 QStringLiteral("S ") + hex(grant)}));
    }

    // Two cards in one piece and the start of a third, then the program ends
    // at once: every card's bytes and every grant are in the file in the
    // line's order, and the held bytes of the third are not lost.
    void recordsCompleteAtTheEnd() {
        const QByteArray first = dialogue('1', 1);
        const QByteArray second = dialogue('2', 2);
        const QByteArray third = dialogue('1', 3).left(10);
        expectedGrant = kGrantReader1 + kGrantReader2;
        QVERIFY(f->deliver(first + second + third));
        QTRY_VERIFY_WITH_TIMEOUT(takeLine().contains(expectedGrant), 3000);
        COMPARE_BYTES(onLine, expectedGrant);
        // The end of the program, before the trace's join window has passed.
        StopByteTrace();

        const QList<TraceRecord> records = readTrace(tracePath);
        QCOMPARE(lineRecords(records), (QStringList{QStringLiteral("R ") + hex(first), QStringLiteral("S ") + hex(kGrantReader1),
                                                    QStringLiteral("R ") + hex(second), QStringLiteral("S ") + hex(kGrantReader2),
                                                    QStringLiteral("R ") + hex(third)}));
        for (qsizetype i = 1; i < records.size(); ++i)
            QVERIFY2(records[i - 1].ms <= records[i].ms, qPrintable(QStringLiteral("record %1 is older than the one before").arg(i)));
    }

private:
    // What the controller's side has been sent since the last look.
    QByteArray takeLine() {
        const QByteArray got = f->peer.readAvailable();
        onLine += got;
        return onLine;
    }

    // The trace's writing, held back at each record of the line until the
    // grant shows on the controller's side: a grant that waits for the trace
    // never comes, and the second runs out.
    void holdBack(std::string_view line) {
        auto r = ParseTraceRecord(line.substr(0, line.size() - 1));
        if (!r || r->direction == TraceDirection::Event) return;
        // The record that ends with the card's number, and the grant's.
        const bool cardsEnd = cardIn && (r->direction == TraceDirection::Sent ||
                                         bytesOf(*r).endsWith(cardTail));
        Written w{*r, {}, cardsEnd};
        if (cardsEnd && !expectedGrant.isEmpty()) {
            const QDeadlineTimer deadline(1000);
            while (!takeLine().contains(expectedGrant.left(3)) && !deadline.hasExpired()) {
                pollfd p{f->peer.masterFd(), POLLIN, 0};
                ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            }
        }
        w.onLine = onLine;
        written.push_back(std::move(w));
    }

    QTemporaryDir dir;
    QString tracePath;
    int runs = 0;
    std::unique_ptr<LinkOnPty> f;
    std::vector<Written> written;
    QByteArray onLine;     // all the controller's side has read
    bool cardIn = false;   // the card's last piece is on the line
    QByteArray cardTail;   // the card's last bytes: its number
    QByteArray expectedGrant;
};

QTEST_GUILESS_MAIN(TestLinkGrantTrace)
#include "tst_link_grant_trace.moc"
