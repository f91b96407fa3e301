// Which card a grant belongs to: the console answers cards in the order their
// reports went out, so a grant that comes after the next card was presented
// still belongs to the card before. The soak's "answered exactly once" count
// rests on it. Time is the test's own.
#include "sim_soak.h"
#include "sim_test_support.h"

#include <QtTest>

#include <map>

namespace {
SimCard cardAt(char reader, std::uint32_t number) {
    SimCard c;
    c.reader = reader;
    c.number = number;
    return c;
}

QString answersOf(const SimController& sim) {
    QStringList out;
    for (const SimCardRecord& c : sim.Cards()) {
        QStringList a;
        for (const std::string& s : c.answers) a << QString::fromStdString(s);
        out << a.join('+');
    }
    return out.join(QStringLiteral(" | "));
}
} // namespace

class TestSimSoak : public QObject {
    Q_OBJECT
private slots:
    // Each row: what happens, in order; "card R" presents a card at reader R,
    // "out" puts everything due on the line, "A15"/"A25"/"SAV" are the
    // console's answers. Then the answers each card got, and the grants
    // without a card.
    void grantBelongsToTheOldestWaitingCard_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<int>("withoutCard");
        QTest::newRow("one card, one grant") << QStringList{"card 1", "out", "A15"} << "A15" << 0;
        QTest::newRow("three cards back to back, then their grants")
            << QStringList{"card 1", "card 2", "card 1", "out", "A15", "A25", "A15"} << "A15 | A25 | A15" << 0;
        QTest::newRow("the next card goes out before the grant")
            << QStringList{"card 1", "out", "card 2", "out", "A15", "A25"} << "A15 | A25" << 0;
        QTest::newRow("the next card is presented, not yet out")
            << QStringList{"card 1", "out", "card 2", "A15", "out", "A25"} << "A15 | A25" << 0;
        QTest::newRow("a second grant goes to the last card out")
            << QStringList{"card 1", "out", "A15", "card 2", "A15"} << "A15+A15 | " << 0;
        QTest::newRow("an erase answers a card too")
            << QStringList{"card 2", "card 1", "out", "SAV", "A15"} << "SAV | A15" << 0;
        QTest::newRow("a grant before any card went out")
            << QStringList{"A15", "card 1", "A15", "out", "A15"} << "A15" << 2;
        QTest::newRow("a card given no grant, the next one granted in turn")
            << QStringList{"card 1", "out", "card 2", "out", "A25"} << "A25 | " << 0;
    }
    void grantBelongsToTheOldestWaitingCard() {
        QFETCH(QStringList, steps);
        QFETCH(QString, answers);
        QFETCH(int, withoutCard);
        SimController sim;
        sim.SetPassageDelay(0);
        std::int64_t now = 0;
        std::uint32_t number = 1;
        for (const QString& step : steps) {
            if (step.startsWith("card "))
                sim.PresentCard(cardAt(step.back().toLatin1(), number++), now);
            else if (step == "out")
                sim.TakeDue(now);
            else
                sim.Feed(step.toStdString(), now);
            ++now;
        }
        QCOMPARE(answersOf(sim), answers);
        QCOMPARE(sim.GrantsWithoutCard(), withoutCard);
    }

    // As the operator sees it at the prompt: cards presented back to back,
    // each granted once after all of them went out.
    void statusCountsBackToBackCards() {
        SimController sim;
        for (int i = 0; i < 5; ++i) sim.PresentCard(cardAt(i % 2 ? '2' : '1', 100 + i), 0);
        sim.TakeDue(0);
        for (int i = 0; i < 5; ++i) sim.Feed(i % 2 ? "A25" : "A15", 10 + i);
        QVERIFY2(QString::fromStdString(sim.StatusText()).contains("cards: 5, answered exactly once: 5,"),
                 qPrintable(QString::fromStdString(sim.StatusText())));
    }

    // A soak against a console that grants every card in its direction, but
    // only 3.5 s after its report: past the soak's give-up time, so the next
    // card is often out before the grant comes. Every card is still granted
    // exactly once in its direction.
    void soakCountsLateGrantsOnTheirCards() {
        SimController sim;
        SimSoak soak(sim);
        constexpr std::int64_t kLateMs = 3500;
        soak.Start(0, 120'000, 7);
        std::multimap<std::int64_t, std::string> grants; // due time -> grant
        std::size_t queued = 0; // bytes "on the line": a few messages at a time
        for (std::int64_t now = 0; !soak.Finished(now) || !grants.empty(); now += 10) {
            QVERIFY(now < 300'000);
            queued = queued > 40 ? queued - 40 : 0; // about the line's rate
            while (soak.Generating(now) && queued < 32) {
                soak.Next(now);
                for (const SimAction& a : sim.TakeDue(now)) {
                    soak.CountSent(a.bytes);
                    queued += a.bytes.size();
                    if (a.bytes.rfind("POS", 0) == 0)
                        grants.emplace(now + kLateMs, std::string("A") + a.bytes[3] + "5");
                }
            }
            for (const SimAction& a : sim.TakeDue(now)) soak.CountSent(a.bytes);
            while (!grants.empty() && grants.begin()->first <= now) {
                sim.Feed(grants.begin()->second, now);
                grants.erase(grants.begin());
            }
        }
        const SoakTally t = soak.Tally();
        QVERIFY2(t.cards > 20, qPrintable(QString::number(t.cards)));
        QCOMPARE(t.answeredOnce, t.cards);
        QCOMPARE(t.unanswered, 0);
        QCOMPARE(t.answeredMore, 0);
        QCOMPARE(t.wrongDirection, 0);
        QCOMPARE(t.grantsWithoutCard, 0);
    }
};

QTEST_APPLESS_MAIN(TestSimSoak)
#include "tst_sim_soak.moc"
