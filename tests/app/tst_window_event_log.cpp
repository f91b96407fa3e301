// The controller's reports as log lines, and cards answered on the wire,
// through a pseudo-terminal and the real window.
#include "crc8.h"
#include "report_cases.h"
#include "window_fixture.h"

#include <QTest>

namespace {
QByteArray withCrc(const QByteArray& payload) {
    return payload + char(Crc8(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                              std::size_t(payload.size())));
}

// The 24-byte card report: reader digit, short number (LSB first) at 8-9,
// status at 10, card number (LSB first) at 21-24.
QByteArray cardReport(char reader, quint16 shortNumber, quint32 cardNumber, quint8 status = 0) {
    QByteArray r("POS");
    r += reader;
    r += QByteArray(16, '\x00');
    r[7] = char(shortNumber & 0xFF);
    r[8] = char(shortNumber >> 8);
    r[9] = char(status);
    for (int i = 0; i < 4; ++i) r += char((cardNumber >> (8 * i)) & 0xFF);
    return r;
}

// A card without marks: "D1", "O1", the report.
QByteArray plainCard(char reader, quint16 shortNumber, quint32 cardNumber) {
    return QByteArray("D1O1") + cardReport(reader, shortNumber, cardNumber);
}

// A card with one mark in a D2 frame.
QByteArray cardWithOneMark(char reader, quint16 shortNumber, quint32 cardNumber) {
    const QByteArray d2payload = QByteArray::fromHex("012a0102030405");
    return QByteArray("D1") + "D2" + withCrc(d2payload) + "O2" +
           cardReport(reader, shortNumber, cardNumber);
}
} // namespace

class WindowEventLogTest : public QObject {
    Q_OBJECT
private slots:
    void reportBecomesItsLine_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("line"); // empty: no line
        auto row = [](const char* report, const char* line) {
            QTest::newRow(report) << QByteArray(report) << QString::fromUtf8(line);
        };
        // The window's link runs with isInvers: each case's line is the one
        // for that setting.
        for (const test_cases::FixedCase& c : test_cases::kFixedCases) row(c.report, c.line);
        row("NIKET", "Турникет присутствует :)");
    }
    void reportBecomesItsLine() {
        QFETCH(QByteArray, report);
        QFETCH(QString, line);
        WindowFixture fx;
        fx.connect();
        // Followed at once by another report: exactly one line each, in order.
        fx.send(report + "PXD2");
        QStringList expected;
        if (!line.isEmpty()) expected << line;
        expected << QStringLiteral("Осуществлен проход на ВХОД");
        QVERIFY(fx.waitForLogLines(int(expected.size())));
        QTest::qWait(20);
        QCOMPARE(fx.form->LogLines(), expected);
    }

    void reportArrivingByteByByte() {
        WindowFixture fx;
        fx.connect();
        for (char c : QByteArray("MODC")) {
            fx.send(QByteArray(1, c));
            QTest::qWait(5);
        }
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("MOD C AВТОНОМНЫЙ режим")});
    }

    void versionIsShownAsReceived() {
        WindowFixture fx;
        fx.connect();
        fx.send("V2.7");
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Версия турникета: 2.7")});
    }

    void cardIsLoggedAndGrantedInItsDirection_data() {
        QTest::addColumn<QByteArray>("dialogue");
        QTest::addColumn<QByteArray>("grant");
        // POS2 is the entry under isInvers: CardEntry is A25; POS1 the exit: A15.
        QTest::newRow("reader 2, no marks") << plainCard('2', 300, 0x0A0B0C0D) << QByteArray("A25");
        QTest::newRow("reader 1, no marks") << plainCard('1', 300, 0x0A0B0C0D) << QByteArray("A15");
        QTest::newRow("reader 2, one mark")
            << cardWithOneMark('2', 300, 0x0A0B0C0D) << QByteArray("A25");
    }
    void cardIsLoggedAndGrantedInItsDirection() {
        QFETCH(QByteArray, dialogue);
        QFETCH(QByteArray, grant);
        WindowFixture fx;
        fx.connect();
        fx.send(dialogue);
        QCOMPARE(fx.line->readExactly(3), grant);
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("1  Карта №: 300 (0A0B0C0D)")});
        QCOMPARE(fx.form->CardCount, 1);
    }

    void cardsAreNumberedAcrossClearAndRestartAfterReset() {
        WindowFixture fx;
        fx.connect();
        fx.send(plainCard('2', 7, 1));
        QCOMPARE(fx.line->readExactly(3), QByteArray("A25"));
        fx.form->Button1->click(); // "Очистить": the count goes on
        fx.send(plainCard('2', 7, 1));
        QCOMPARE(fx.line->readExactly(3), QByteArray("A25"));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("2  Карта №: 7 (00000001)")});
        fx.form->Button18->click(); // "Сброс счета карт": the next card is 1 again
        fx.send(plainCard('1', 7, 1));
        QCOMPARE(fx.line->readExactly(3), QByteArray("A15"));
        QCOMPARE(fx.form->LogLines().last(), QStringLiteral("1  Карта №: 7 (00000001)"));
    }

    void eraseMarksWhileTicked() {
        WindowFixture fx;
        fx.connect();
        fx.form->CheckBox1->setChecked(true);
        fx.send(plainCard('2', 1, 2));
        QCOMPARE(fx.line->readExactly(3), QByteArray("SAV"));
        fx.send(plainCard('1', 1, 2));
        QCOMPARE(fx.line->readExactly(3), QByteArray("SAV"));
        fx.send("OKSV");
        QVERIFY(fx.waitForLogLines(3));
        QCOMPARE(fx.form->LogLines().last(), QStringLiteral("Оценки стерты"));
    }

    void cardWithUnknownDirectionIsLoggedButNotAnswered() {
        // A fresh link has no direction yet; a report whose fourth character is
        // neither 1 nor 2 keeps it.
        WindowFixture fx;
        fx.connect();
        QCOMPARE(fx.form->Turniket1->ReadDataStatus(), rdsUnknown);
        fx.send(plainCard('3', 5, 5));
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("1  Карта №: 5 (00000005)")});
        QTest::qWait(50);
        QCOMPARE(fx.line->readAvailable(), QByteArray());
    }

    void cardWithoutItsOwnDirectionIsNotAnsweredByThePreviousOne() {
        // After an entry card, a report whose fourth character is 3 leaves the
        // link's direction at the entry: it is logged and gets no grant. The
        // next bytes on the line are the exit card's grant.
        WindowFixture fx;
        fx.connect();
        fx.send(plainCard('2', 1, 1));
        QCOMPARE(fx.line->readExactly(3), QByteArray("A25"));
        fx.send(plainCard('3', 2, 2));
        QVERIFY(fx.waitForLogLines(2));
        QCOMPARE(fx.form->LogLines().last(), QStringLiteral("2  Карта №: 2 (00000002)"));
        QCOMPARE(fx.form->Turniket1->ReadDataStatus(), rdsRxDataIn);
        fx.send(plainCard('1', 3, 3));
        QCOMPARE(fx.line->readExactly(3), QByteArray("A15"));
        QCOMPARE(fx.form->LogLines().last(), QStringLiteral("3  Карта №: 3 (00000003)"));
        // Erasing marks answers every read, whatever its direction digit.
        fx.form->CheckBox1->setChecked(true);
        fx.send(plainCard('3', 4, 4));
        QCOMPARE(fx.line->readExactly(3), QByteArray("SAV"));
    }

    void grantIsSentBeforeTheNextReportIsParsed() {
        // Card and a passage report in one write: the grant empties the link's
        // buffer inside the parser and the report after it is still read.
        WindowFixture fx;
        fx.connect();
        fx.send(plainCard('2', 9, 9) + "OPE2");
        QCOMPARE(fx.line->readExactly(3), QByteArray("A25"));
        QVERIFY(fx.waitForLogLines(2));
        QCOMPARE(fx.form->LogLines(), (QStringList{QStringLiteral("1  Карта №: 9 (00000009)"),
                                                   QStringLiteral("Был проход на ВХОД по карте!")}));
    }

    // The session's stream hands each event to the window's handler of its
    // kind; each handler is the window's side of one link event.
    void eachEventReachesItsHandler() {
        WindowFixture fx;
        fx.connect();
        TForm1& f = *fx.form;
        QObject* link = f.Turniket1;
        const auto raise = [&f](QObject*, const LinkEvent& event) { f.Session1Event(SessionEvent(event)); };
        raise(link, ControlSend{ssProxodIn});
        raise(link, ControlProxod{osKeyMFOk});
        raise(link, ControlReader{rsReaderErrorOut});
        raise(link, ControlTurniket{tsNot});
        raise(link, ControlVersion{"2.7"});
        TCardDataArgs card;
        card.ReadDataStatus = rdsRxDataIn; // POS2 under isInvers
        card.DirectionDigit = '2';
        card.CardId = "0A0B0C0D";
        card.IntCardId = 300;
        raise(link, CardData{card});
        QCOMPARE(fx.line->readExactly(3), QByteArray("A25")); // the card's grant
        // The same, straight through the handlers.
        f.Turniket1ControlSend(link, ssProxodOut);
        f.Turniket1ControlProxod(link, osProxodDirectInOk);
        f.Turniket1ControlReader(link, rsReaderErrorIn);
        f.Turniket1ControlTurniket(link, tsOk);
        f.Turniket1ControlVersion(link, "3.1");
        card.ReadDataStatus = rdsRxDataOut;
        card.DirectionDigit = '1';
        f.Turniket1CardData(link, card);
        QCOMPARE(fx.line->readExactly(3), QByteArray("A15"));
        f.Turniket1ControlSend(link, ssOkPulsIn); // no line for it
        QCOMPARE(f.LogLines(), (QStringList{QStringLiteral("Осуществлен проход на ВХОД"),
                                            QStringLiteral("Ключ записан"),
                                            QStringLiteral("Считыватель 1 не работает!!!"),
                                            QStringLiteral("Турникет не отзывается :-("),
                                            QStringLiteral("Версия турникета: 2.7"),
                                            QStringLiteral("1  Карта №: 300 (0A0B0C0D)"),
                                            QStringLiteral("Осуществлен проход на ВЫХОД"),
                                            QStringLiteral("Был проход на ВХОД от ОХРАНЫ!"),
                                            QStringLiteral("Считыватель 2 не работает!!!"),
                                            QStringLiteral("Турникет присутствует :)"),
                                            QStringLiteral("Версия турникета: 3.1"),
                                            QStringLiteral("2  Карта №: 300 (0A0B0C0D)")}));
    }

    void strayBytesResynchroniseAfterAQuietSecond() {
        WindowFixture fx;
        fx.connect();
        fx.send("xPXD2");
        QTest::qWait(300);
        QVERIFY(fx.form->LogLines().isEmpty()); // the stray byte hides the report
        QTRY_VERIFY_WITH_TIMEOUT(fx.form->Turniket1->RxBuffer().empty(), 3000);
        fx.send("PXD2");
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Осуществлен проход на ВХОД")});
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowEventLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_event_log.moc"
