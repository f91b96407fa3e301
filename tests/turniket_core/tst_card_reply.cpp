// The answer to a card read, decided from the CardData event the parser
// raises for a run of card reports.
#include "card_reply.h"
#include "report_parser.h"
#include "test_support.h"

#include <QObject>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(CardGrant)

namespace {

// "D1", "O1" and a card report with the given direction character.
std::string plainCard(char direction) {
    std::string r = "D1O1POS";
    r += direction;
    r += std::string(20, '\x01');
    return r;
}

QString name(CardGrant g) {
    switch (g) {
    case CardGrant::None: return QStringLiteral("none");
    case CardGrant::Entry: return QStringLiteral("entry");
    case CardGrant::Exit: return QStringLiteral("exit");
    case CardGrant::EraseMarks: return QStringLiteral("erase marks");
    }
    return QStringLiteral("?");
}

} // namespace

class CardReplyTest : public QObject {
    Q_OBJECT
private slots:
    // Each row presents its cards one after another on one link; the grant is
    // the answer to the last one.
    void lastCardIsAnswered_data() {
        QTest::addColumn<QByteArray>("directions");
        QTest::addColumn<bool>("invers");
        QTest::addColumn<bool>("eraseMarks");
        QTest::addColumn<CardGrant>("grant");
        QTest::addColumn<int>("reportedStatus"); // ReadDataStatus of the last event
        auto row = [](const char* name, const QByteArray& dirs, bool invers, bool erase, CardGrant g,
                      TReadDataStatus s) {
            QTest::newRow(name) << dirs << invers << erase << g << int(s);
        };
        row("1, not inverted", "1", false, false, CardGrant::Entry, rdsRxDataIn);
        row("2, not inverted", "2", false, false, CardGrant::Exit, rdsRxDataOut);
        row("1, inverted", "1", true, false, CardGrant::Exit, rdsRxDataOut);
        row("2, inverted", "2", true, false, CardGrant::Entry, rdsRxDataIn);
        row("3 first: no direction yet", "3", true, false, CardGrant::None, rdsUnknown);
        // The event still carries the previous card's direction, as the
        // link's property does; the answer does not follow it.
        row("2 then 3", "23", true, false, CardGrant::None, rdsRxDataIn);
        row("1 then 0", "10", false, false, CardGrant::None, rdsRxDataIn);
        row("2 then NUL", QByteArray("2\0", 2), true, false, CardGrant::None, rdsRxDataIn);
        row("2 then 3 then 1", "231", true, false, CardGrant::Exit, rdsRxDataOut);
        row("erasing: 2", "2", true, true, CardGrant::EraseMarks, rdsRxDataIn);
        row("erasing: 3 first", "3", true, true, CardGrant::EraseMarks, rdsUnknown);
        row("erasing: 1 then 3", "13", false, true, CardGrant::EraseMarks, rdsRxDataIn);
    }
    void lastCardIsAnswered() {
        QFETCH(QByteArray, directions);
        QFETCH(bool, invers);
        QFETCH(bool, eraseMarks);
        QFETCH(CardGrant, grant);
        QFETCH(int, reportedStatus);
        ReportParser p;
        p.Invers = invers ? isInvers : isNotInvers;
        Recorder rec(p);
        for (char d : directions) feed(p, plainCard(d));
        QCOMPARE(rec.events.size(), std::size_t(directions.size()));
        const TCardDataArgs& last = rec.events.back().card;
        QCOMPARE(int(last.ReadDataStatus), reportedStatus);
        QCOMPARE(last.DirectionDigit, directions.back());
        QCOMPARE(name(CardReply(last, eraseMarks)), name(grant));
    }

    void damagedReadIsNeverAnswered() {
        TCardDataArgs a;
        a.ReadDataStatus = rdsRxDataError;
        a.DirectionDigit = '1';
        QCOMPARE(name(CardReply(a, false)), name(CardGrant::None));
        QCOMPARE(name(CardReply(a, true)), name(CardGrant::None));
    }
};

QTEST_APPLESS_MAIN(CardReplyTest)
#include "tst_card_reply.moc"
