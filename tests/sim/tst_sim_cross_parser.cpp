// The simulator's card dialogue read by the console's own report parser: a card
// presented at the simulated reader must come out of ReportParser as the very
// card that was presented, under either direction setting of the link.
#include "commands.h"
#include "hex_codec.h"
#include "report_parser.h"
#include "sim_controller.h"
#include "sim_test_support.h"

#include <QtTest>

#include <algorithm>

namespace {
// Marks with 0x00, 0xFF and the mark's number in them, so a shifted or
// truncated copy shows.
CardMark Mark(int k) {
    return {std::uint8_t(k), std::uint8_t(0xF0 | k), 0x00, 0xFF, std::uint8_t(0x80 | k)};
}

struct CardRow {
    char reader = '1';
    int marks = 0;
    int countByte = -1; // -1: the number of marks
    CardBadBlock bad = CardBadBlock::None;
    std::uint32_t number = 0x0A0B0C0D;
    std::uint16_t shortNumber = 300;
    std::uint8_t status = 0x5A;
    std::uint8_t sessionId = 42;
};

SimCard MakeCard(const CardRow& row) {
    SimCard card;
    card.reader = row.reader;
    card.number = row.number;
    card.shortNumber = row.shortNumber;
    card.status = row.status;
    card.sessionId = row.sessionId;
    for (int k = 1; k <= row.marks; ++k) card.marks.push_back(Mark(k));
    if (row.countByte >= 0) card.markCountByte = std::uint8_t(row.countByte);
    card.badBlock = row.bad;
    return card;
}

// What the link must report for the card, worked out from the card itself and
// not from the frames the simulator built.
TCardDataArgs Expected(const CardRow& row, TInversStatus invers) {
    TCardDataArgs a;
    const bool readerOne = row.reader == '1';
    a.ReadDataStatus = (readerOne == (invers == isNotInvers)) ? rdsRxDataIn : rdsRxDataOut;
    a.CardId = QString::asprintf("%08X", row.number).toStdString();
    a.IntCardId = row.shortNumber;
    a.Status_Card = row.status;
    const int count = row.countByte >= 0 ? row.countByte : row.marks;
    a.MarkCnt = std::min(count, 13);
    a.SessionID = a.MarkCnt == 0 ? 0 : row.sessionId;
    for (int k = 1; k <= a.MarkCnt; ++k) {
        // A count above the marks held sends zero marks for the rest.
        const CardMark m = k <= row.marks ? Mark(k) : CardMark{};
        a.Marks.append(reinterpret_cast<const char*>(m.data()), m.size());
    }
    // Blocks B and C of D4 count only when the card holds marks there.
    switch (row.bad) {
    case CardBadBlock::None: a.fDataError = false; break;
    case CardBadBlock::D4B: a.fDataError = count > 7; break;
    case CardBadBlock::D4C: a.fDataError = count > 10; break;
    default: a.fDataError = true; break;
    }
    return a;
}

// Everything the simulator sends for the card, as one stream.
QByteArray Dialogue(const SimCard& card) {
    SimController sim;
    sim.PresentCard(card, 0);
    return Drain(sim, 0);
}

struct Parsed {
    QList<TCardDataArgs> cards;
    QList<TSendStatus> sends;
    QList<TOpenStatus> passages;
};

// Feeds the stream one character at a time, as the link does.
Parsed Parse(ReportParser& parser, const QByteArray& stream) {
    Parsed out;
    parser.OnEvent = [&](const LinkEvent& e) {
        if (const auto* card = std::get_if<CardData>(&e)) out.cards.append(card->Card);
        if (const auto* send = std::get_if<ControlSend>(&e)) out.sends.append(send->SendStatus);
        if (const auto* passage = std::get_if<ControlProxod>(&e)) out.passages.append(passage->OpenStatus);
    };
    for (char c : stream) parser.Step(c);
    return out;
}

QString Name(TReadDataStatus s) {
    switch (s) {
    case rdsUnknown: return "rdsUnknown";
    case rdsRxDataIn: return "rdsRxDataIn";
    case rdsRxDataOut: return "rdsRxDataOut";
    case rdsRxDataError: return "rdsRxDataError";
    }
    return QString::number(int(s));
}

void CompareCard(const TCardDataArgs& actual, const TCardDataArgs& expected, const QByteArray& input) {
    QCOMPARE(Name(actual.ReadDataStatus), Name(expected.ReadDataStatus));
    QCOMPARE(QByteArray::fromStdString(actual.CardId), QByteArray::fromStdString(expected.CardId));
    QCOMPARE(actual.IntCardId, expected.IntCardId);
    QCOMPARE(actual.Status_Card, expected.Status_Card);
    QCOMPARE(actual.MarkCnt, expected.MarkCnt);
    QCOMPARE(actual.SessionID, expected.SessionID);
    COMPARE_BYTES(Q(actual.Marks), Q(expected.Marks), input);
    QCOMPARE(actual.fDataError, expected.fDataError);
}
} // namespace

Q_DECLARE_METATYPE(CardRow)
Q_DECLARE_METATYPE(TInversStatus)

class TestSimCrossParser : public QObject {
    Q_OBJECT
private slots:
    void cardReadBackByTheConsoleParser_data();
    void cardReadBackByTheConsoleParser();
    void twoCardsInOneStreamKeepTheirOwnErrorFlag();
    void grantAnswerAfterTheCardIsAPassageInTheCardsDirection_data();
    void grantAnswerAfterTheCardIsAPassageInTheCardsDirection();
};

void TestSimCrossParser::cardReadBackByTheConsoleParser_data() {
    QTest::addColumn<CardRow>("row");
    QTest::addColumn<TInversStatus>("invers");
    using B = CardBadBlock;
    struct Named {
        const char* name;
        CardRow row;
    };
    const Named rows[] = {
        {"reader 1, no marks (D1 O1 POS)", {'1', 0}},
        {"reader 2, no marks: SessionID reads 0", {'2', 0}},
        {"reader 2, one mark (D2)", {'2', 1}},
        {"reader 1, two marks (D3)", {'1', 2}},
        {"reader 2, four marks fill D3", {'2', 4}},
        {"reader 1, five marks (D4 block A)", {'1', 5}},
        {"reader 2, ten marks (D4 block B)", {'2', 10}},
        {"reader 1, thirteen marks (D4 block C)", {'1', 13}},
        {"count byte 20 with two marks: 13 marks, the rest zero", {'2', 2, 20}},
        {"largest numbers: card FFFFFFFF, short 65535, status 255, session 255",
         {'1', 1, -1, B::None, 0xFFFFFFFFu, 0xFFFF, 0xFF, 0xFF}},
        {"zero card number", {'2', 0, -1, B::None, 0, 0, 0}},
        {"bad D2 block", {'1', 1, -1, B::D2}},
        {"bad D2 block on a card with no marks", {'2', 0, -1, B::D2}},
        {"bad D3 block", {'2', 3, -1, B::D3}},
        {"bad D4 block A", {'1', 5, -1, B::D4A}},
        {"bad D4 block B, 7 marks: not counted", {'2', 7, -1, B::D4B}},
        {"bad D4 block B, 8 marks", {'1', 8, -1, B::D4B}},
        {"bad D4 block C, 9 marks: not counted", {'2', 9, -1, B::D4C}},
        {"bad D4 block C, 10 marks: not counted", {'1', 10, -1, B::D4C}},
        {"bad D4 block C, 11 marks", {'2', 11, -1, B::D4C}},
        {"bad D4 block C on a card of one mark: not counted", {'1', 1, -1, B::D4C}},
    };
    for (const Named& n : rows) {
        QTest::addRow("%s / isInvers", n.name) << n.row << isInvers;
        QTest::addRow("%s / isNotInvers", n.name) << n.row << isNotInvers;
    }
}

void TestSimCrossParser::cardReadBackByTheConsoleParser() {
    QFETCH(CardRow, row);
    QFETCH(TInversStatus, invers);

    const QByteArray stream = Dialogue(MakeCard(row));
    ReportParser parser;
    parser.Invers = invers;
    const Parsed parsed = Parse(parser, stream);

    QCOMPARE(parsed.cards.size(), 1);
    QVERIFY(parsed.sends.isEmpty());
    QVERIFY(parsed.passages.isEmpty());
    CompareCard(parsed.cards[0], Expected(row, invers), stream);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(Name(parser.ReadDataStatus()), Name(Expected(row, invers).ReadDataStatus));
    // Every frame was taken: nothing is left to hide the next report.
    COMPARE_BYTES(Q(parser.RxBuffer()), QByteArray(), stream);
}

void TestSimCrossParser::twoCardsInOneStreamKeepTheirOwnErrorFlag() {
    // "D1" clears the error of the read before: a damaged read followed at once
    // by a good one gives the good one without the error.
    const CardRow damaged{'1', 9, -1, CardBadBlock::D4A, 0x11223344, 7, 1, 9};
    const CardRow good{'2', 3, -1, CardBadBlock::None, 0x55667788, 8, 2, 10};
    const QByteArray stream = Dialogue(MakeCard(damaged)) + Dialogue(MakeCard(good));
    ReportParser parser;
    parser.Invers = isInvers;
    const Parsed parsed = Parse(parser, stream);
    QCOMPARE(parsed.cards.size(), 2);
    CompareCard(parsed.cards[0], Expected(damaged, isInvers), stream);
    CompareCard(parsed.cards[1], Expected(good, isInvers), stream);
}

void TestSimCrossParser::grantAnswerAfterTheCardIsAPassageInTheCardsDirection_data() {
    QTest::addColumn<char>("reader");
    QTest::addColumn<TInversStatus>("invers");
    QTest::addColumn<QByteArray>("grant");
    QTest::addColumn<int>("passage"); // TOpenStatus
    // The link grants in the direction it read: CardEntry for rdsRxDataIn,
    // CardExit for rdsRxDataOut, built with the same Invers. Either way the
    // grant names the reader's own digit and the passage report comes back as
    // the direction the card was read in.
    QTest::newRow("reader 1, isInvers: exit, A15, OPE1") << '1' << isInvers << QByteArray("A15") << int(osProxodOutOk);
    QTest::newRow("reader 2, isInvers: entry, A25, OPE2") << '2' << isInvers << QByteArray("A25") << int(osProxodInOk);
    QTest::newRow("reader 1, isNotInvers: entry, A15, OPE1") << '1' << isNotInvers << QByteArray("A15") << int(osProxodInOk);
    QTest::newRow("reader 2, isNotInvers: exit, A25, OPE2") << '2' << isNotInvers << QByteArray("A25") << int(osProxodOutOk);
}

void TestSimCrossParser::grantAnswerAfterTheCardIsAPassageInTheCardsDirection() {
    QFETCH(char, reader);
    QFETCH(TInversStatus, invers);
    QFETCH(QByteArray, grant);
    QFETCH(int, passage);

    SimController sim;
    sim.SetPassageDelay(0);
    SimCard card;
    card.reader = reader;
    card.number = 1234;
    sim.PresentCard(card, 0);
    const QByteArray stream = Drain(sim, 0);

    ReportParser parser;
    parser.Invers = invers;
    const Parsed parsed = Parse(parser, stream);
    QCOMPARE(parsed.cards.size(), 1);
    const TReadDataStatus dir = parsed.cards[0].ReadDataStatus;
    QVERIFY2(dir == rdsRxDataIn || dir == rdsRxDataOut, qPrintable(Name(dir)));

    // The console's grant for that direction, from its own command table.
    const DirectionCommand cmd = dir == rdsRxDataIn ? DirectionCommand::CardEntry : DirectionCommand::CardExit;
    const QByteArray sent = Q(HexToBytes(DirectionCommandHex(cmd, invers)));
    COMPARE_BYTES(sent, grant, stream);
    sim.Feed(S(sent), 10);
    QCOMPARE(sim.Cards().size(), std::size_t(1));
    QCOMPARE(sim.Cards()[0].answers.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(sim.Cards()[0].answers[0]), grant);

    const QByteArray answer = Drain(sim, 10);
    const Parsed after = Parse(parser, answer);
    QCOMPARE(after.passages.size(), 1);
    QCOMPARE(int(after.passages[0]), passage);
}

QTEST_GUILESS_MAIN(TestSimCrossParser)
#include "tst_sim_cross_parser.moc"
