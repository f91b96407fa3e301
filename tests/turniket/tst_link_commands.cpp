// The link's commands on the wire: the exact bytes of each under both
// direction settings, what each does to a partial report waiting in RxBuffer,
// and which of them let a port error through on a closed port.
#include "link_fixture.h"

#include <QTest>

#include <array>
#include <functional>
#include <map>

Q_DECLARE_METATYPE(TInversStatus)

namespace {

// 0xA0..0xA5 as the key flashing sends it: each nibble n as the byte
// (15 - n) << 4 | n, high nibble first.
constexpr std::array<std::uint8_t, 12> kNibbleKey = {0x5A, 0xF0, 0x5A, 0xE1, 0x5A, 0xD2,
                                                     0x5A, 0xC3, 0x5A, 0xB4, 0x5A, 0xA5};

const std::map<QString, std::function<void(TTurniket&)>>& operations() {
    static const std::map<QString, std::function<void(TTurniket&)>> ops = {
        {"SingleEntry", &TTurniket::SingleEntry},
        {"SingleExit", &TTurniket::SingleExit},
        {"PermanentEntry", &TTurniket::PermanentEntry},
        {"PermanentExit", &TTurniket::PermanentExit},
        {"CloseEntry", &TTurniket::CloseEntry},
        {"CloseExit", &TTurniket::CloseExit},
        {"CardEntry", &TTurniket::CardEntry},
        {"CardExit", &TTurniket::CardExit},
        {"EraseMarks", &TTurniket::EraseMarks},
        {"LockTurniket", &TTurniket::LockTurniket},
        {"UnlockTurniket", &TTurniket::UnlockTurniket},
        {"OpenGate1", &TTurniket::OpenGate1},
        {"CloseGate1", &TTurniket::CloseGate1},
        {"OpenGate2", &TTurniket::OpenGate2},
        {"CloseGate2", &TTurniket::CloseGate2},
        {"RequestMode", &TTurniket::RequestMode},
        {"RequestVersion", &TTurniket::RequestVersion},
        {"PollTurniket", &TTurniket::PollTurniket},
        {"WriteMifareKey", [](TTurniket& t) { t.WriteMifareKey(kNibbleKey); }},
    };
    return ops;
}

enum Kind { Direction, Fixed, PassesErrors };

struct Command {
    const char* op;
    const char* notInversHex; // bytes under isNotInvers
    const char* inversHex;    // bytes under isInvers
    Kind kind;
};

// The controller's direction digit is the second byte; isInvers makes 2 the entry.
const Command kCommands[] = {
    {"SingleEntry", "413130", "413230", Direction},
    {"SingleExit", "413230", "413130", Direction},
    {"PermanentEntry", "413139", "413239", Direction},
    {"PermanentExit", "413239", "413139", Direction},
    {"CloseEntry", "413137", "413237", Direction},
    {"CloseExit", "413237", "413137", Direction},
    {"CardEntry", "413135", "413235", Direction},
    {"CardExit", "413235", "413135", Direction},
    {"EraseMarks", "534156", "534156", Fixed},     // SAV
    {"LockTurniket", "414c4f", "414c4f", Fixed},   // ALO
    {"UnlockTurniket", "41554e", "41554e", Fixed}, // AUN
    {"OpenGate1", "414f31", "414f31", Fixed},      // AO1
    {"CloseGate1", "415a31", "415a31", Fixed},     // AZ1
    {"OpenGate2", "414f32", "414f32", Fixed},      // AO2
    {"CloseGate2", "415a32", "415a32", Fixed},     // AZ2
    {"RequestMode", "41524d", "41524d", Fixed},    // ARM
    {"RequestVersion", "415652", "415652", PassesErrors}, // AVR
    {"PollTurniket", "545552", "545552", PassesErrors},   // TUR
    {"WriteMifareKey", "4111404b4d5af05ae15ad25ac35ab45aa5", "4111404b4d5af05ae15ad25ac35ab45aa5",
     Fixed},
};

// A partial report the controller left on the line.
const QByteArray kPartial("PX");

} // namespace

class TestLinkCommands : public QObject {
    Q_OBJECT
private slots:
    void commandOnOpenLine_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<TInversStatus>("invers");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("emptiesBuffer");
        for (const Command& c : kCommands) {
            QTest::addRow("%s, isInvers", c.op)
                << QString(c.op) << isInvers << QByteArray::fromHex(c.inversHex) << (c.kind == Direction);
            QTest::addRow("%s, isNotInvers", c.op)
                << QString(c.op) << isNotInvers << QByteArray::fromHex(c.notInversHex)
                << (c.kind == Direction);
        }
    }
    // Each command puts exactly its bytes on the line; only the direction
    // commands drop the partial report waiting in RxBuffer.
    void commandOnOpenLine() {
        QFETCH(QString, op);
        QFETCH(TInversStatus, invers);
        QFETCH(QByteArray, expected);
        QFETCH(bool, emptiesBuffer);

        LinkOnPty f(invers);
        f.open();
        QVERIFY(f.deliver(kPartial));
        COMPARE_BYTES(f.link.RxBuffer(), str(kPartial));

        operations().at(op)(f.link);

        COMPARE_BYTES(str(f.sent(int(expected.size()))), str(expected));
        COMPARE_BYTES(f.link.RxBuffer(), emptiesBuffer ? std::string() : str(kPartial));
    }

    void commandOnClosedPort_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("passesError");
        QTest::addColumn<bool>("emptiesBuffer");
        for (const Command& c : kCommands)
            QTest::addRow("%s", c.op) << QString(c.op) << (c.kind == PassesErrors) << (c.kind == Direction);
    }
    // The port error of a closed port is swallowed by all but RequestVersion
    // and PollTurniket; nothing reaches the line, and a direction command
    // still empties RxBuffer first.
    void commandOnClosedPort() {
        QFETCH(QString, op);
        QFETCH(bool, passesError);
        QFETCH(bool, emptiesBuffer);

        LinkOnPty f;
        f.open();
        QVERIFY(f.deliver(kPartial));
        f.link.Close();
        QVERIFY(!f.link.Connected());

        bool thrown = false;
        try {
            operations().at(op)(f.link);
        } catch (const EComPort& e) {
            thrown = true;
            QCOMPARE(e.reason(), EComPort::Reason::NotOpen);
        }
        QCOMPARE(thrown, passesError);
        QVERIFY(!f.link.Connected());
        COMPARE_BYTES(str(f.peer.readAvailable()), std::string());
        COMPARE_BYTES(f.link.RxBuffer(), emptiesBuffer ? std::string() : str(kPartial));
        // The poll's answer timer runs even though "TUR" never left.
        QCOMPARE(f.link.PollTimer()->isActive(), op == QLatin1String("PollTurniket"));
    }

    void keyBytesGoOutUnchanged_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("nibble-encoded key A0A1A2A3A4A5")
            << QByteArray(reinterpret_cast<const char*>(kNibbleKey.data()), 12);
        // Bytes a terminal in cooked mode would translate or swallow: NUL,
        // CR, LF, XON, XOFF, ^C, ^Z, DEL, 0xFF and 0x80.
        QTest::newRow("control characters and high bytes")
            << QByteArray::fromHex("000d0a1113031a7fff80f00f");
    }
    void keyBytesGoOutUnchanged() {
        QFETCH(QByteArray, key);
        std::array<std::uint8_t, 12> k{};
        std::copy(key.begin(), key.end(), k.begin());

        LinkOnPty f;
        f.open();
        f.link.WriteMifareKey(k);

        const QByteArray expected = QByteArray::fromHex("4111404b4d") + key;
        QCOMPARE(expected.size(), 17);
        COMPARE_BYTES(str(f.sent(17)), str(expected));
    }
};

QTEST_GUILESS_MAIN(TestLinkCommands)
#include "tst_link_commands.moc"
