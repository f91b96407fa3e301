// Text from outside made safe for a terminal and a log: C0, DEL, C1 and bytes
// that are not UTF-8 escaped or replaced; Cyrillic and the rest kept.
#include <QtTest>

#include "control_text.h"

#include <string>

class TestControlText : public QObject {
    Q_OBJECT

private slots:
    void escape_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<QByteArray>("replaced");
        QTest::newRow("plain") << QByteArray("7.3") << QByteArray("7.3") << QByteArray("7.3");
        QTest::newRow("Cyrillic stays") << QByteArray("Версия турникета: 7.3") << QByteArray("Версия турникета: 7.3")
                                        << QByteArray("Версия турникета: 7.3");
        // A terminal reset and a bell, as a controller answered AVR.
        QTest::newRow("ESC c BEL") << QByteArray("V\x1b" "c\x07") << QByteArray("V\\x1Bc\\x07") << QByteArray("V?c?");
        QTest::newRow("NUL, CR, LF, DEL") << QByteArray("a\0b\r\n\x7f", 6) << QByteArray("a\\x00b\\x0D\\x0A\\x7F")
                                          << QByteArray("a?b???");
        // U+009B, CSI to an 8-bit terminal, and the rest of C1.
        QTest::newRow("C1 CSI") << QByteArray("\xC2\x9B" "2J") << QByteArray("\\x9B2J") << QByteArray("?2J");
        QTest::newRow("C1 ends") << QByteArray("\xC2\x80\xC2\x9F") << QByteArray("\\x80\\x9F") << QByteArray("??");
        QTest::newRow("U+00A0 is no control") << QByteArray("\xC2\xA0") << QByteArray("\xC2\xA0") << QByteArray("\xC2\xA0");
        // A lone 0x9B is CSI to such a terminal too.
        QTest::newRow("lone byte 0x9B") << QByteArray("\x9B" "31m") << QByteArray("\\x9B31m") << QByteArray("?31m");
        QTest::newRow("cut sequence") << QByteArray("\xD0") << QByteArray("\\xD0") << QByteArray("?");
        QTest::newRow("overlong ESC") << QByteArray("\xC0\x9B") << QByteArray("\\xC0\\x9B") << QByteArray("??");
    }
    void escape() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        QFETCH(QByteArray, replaced);
        const std::string_view in(text.constData(), std::size_t(text.size()));
        QCOMPARE(QByteArray::fromStdString(EscapeControls(in)), escaped);
        QCOMPARE(QByteArray::fromStdString(ReplaceControls(in, '?')), replaced);
    }

    void keptCharactersStay() {
        QCOMPARE(EscapeControls("a\tb\nc\x1b", "\n\t"), std::string("a\tb\nc\\x1B"));
    }
};

QTEST_GUILESS_MAIN(TestControlText)
#include "tst_control_text.moc"
