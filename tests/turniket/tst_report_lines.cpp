// One line per event of the link, as the log pane and `watch` print it: the
// event's kind and status decide the words, a card's running number comes
// from the front end, and statuses without a line give none.
#include "report_lines.h"

#include <QTest>

Q_DECLARE_METATYPE(LinkEvent)

namespace {
TCardDataArgs card(TReadDataStatus rds, std::int32_t intId, const char* id) {
    TCardDataArgs a;
    a.ReadDataStatus = rds;
    a.IntCardId = intId;
    a.CardId = id;
    a.DirectionDigit = '1';
    return a;
}
} // namespace

class TestReportLines : public QObject {
    Q_OBJECT
private slots:
    void eventLine_data() {
        QTest::addColumn<LinkEvent>("event");
        QTest::addColumn<int>("cardNumber");
        QTest::addColumn<QString>("line"); // empty: no line
        auto row = [](const char* name, LinkEvent e, int n, const char* line) {
            QTest::newRow(name) << e << n << QString::fromUtf8(line);
        };
        row("passage in by card", ControlProxod{osProxodInOk}, 0, "Был проход на ВХОД по карте!");
        row("key written", ControlProxod{osKeyMFOk}, 0, "Ключ записан");
        row("osUnknown: none", ControlProxod{osUnknown}, 0, "");
        // Reader "In" is the controller's reader 2 under the window's setting.
        row("reader in", ControlReader{rsReaderErrorIn}, 0, "Считыватель 2 не работает!!!");
        row("reader out", ControlReader{rsReaderErrorOut}, 0, "Считыватель 1 не работает!!!");
        row("rsUnknown: none", ControlReader{rsUnknown}, 0, "");
        row("passage in", ControlSend{ssProxodIn}, 0, "Осуществлен проход на ВХОД");
        row("MOD4 at ordinal 18", ControlSend{ssMod4}, 0, "MOD4 Такой режим только для MIFARE!!!!");
        row("MOD C, Latin A", ControlSend{ssModC}, 0, "MOD C AВТОНОМНЫЙ режим");
        row("ssOkPulsIn: none", ControlSend{ssOkPulsIn}, 0, "");
        row("ssAKZS: none", ControlSend{ssAKZS}, 0, "");
        row("ssUnknown: none", ControlSend{ssUnknown}, 0, "");
        row("poll answered", ControlTurniket{tsOk}, 0, "Турникет присутствует :)");
        row("poll unanswered", ControlTurniket{tsNot}, 0, "Турникет не отзывается :-(");
        row("version", ControlVersion{"7.3"}, 0, "Версия турникета: 7.3");
        // The card number given is the line's, whatever the event holds.
        row("card in", CardData{card(rdsRxDataIn, 300, "0A0B0C0D")}, 1, "1  Карта №: 300 (0A0B0C0D)");
        row("card of unknown direction", CardData{card(rdsUnknown, 65535, "FFFFFFFF")}, 12,
            "12  Карта №: 65535 (FFFFFFFF)");
        row("damaged card", CardData{card(rdsRxDataError, 300, "0A0B0C0D")}, 3, "3 Данные повреждены");
        row("a number with a passage: ignored", ControlProxod{osProxodOutNot}, 5,
            "Истекло время прохода на ВыХОД по карте!");
    }
    void eventLine() {
        QFETCH(LinkEvent, event);
        QFETCH(int, cardNumber);
        QFETCH(QString, line);
        QCOMPARE(EventLine(event, cardNumber), line);
    }

    // The version's three characters are shown byte for byte, none dropped.
    void versionBytesAsReceived() {
        const std::string raw("\x00\xFF" "A", 3);
        const QString got = EventLine(ControlVersion{raw}, 0);
        QCOMPARE(got.size(), QString::fromUtf8("Версия турникета: ").size() + 3);
        QCOMPARE(got.right(3), QString::fromLatin1(raw.data(), 3));
    }
};

QTEST_GUILESS_MAIN(TestReportLines)
#include "tst_report_lines.moc"
