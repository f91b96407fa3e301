// The report stream: fixed reports under both direction settings, the version
// report, the poll answer, resynchronisation, and handlers that call back into
// the link or throw.
#include "report_cases.h"
#include "report_parser.h"
#include "test_support.h"

#include <QObject>
#include <QTest>

#include <stdexcept>

namespace {

enum class FeedMode { Whole, ByteByByte, WithFailedReads, FollowedByNext };

using test_cases::FixedCase;
using test_cases::kFixedCases;

int propertyFor(const ReportParser& p, const QString& event) {
    if (event == QLatin1String("ControlProxod")) return p.OpenStatus();
    if (event == QLatin1String("ControlReader")) return p.ReaderStatus();
    return p.SendStatus();
}

// The report used to follow another one at once.
constexpr const char* kFollower = "AKO1";

struct HandlerFailure : std::runtime_error {
    explicit HandlerFailure(int t) : std::runtime_error("handler failed"), tag(t) {}
    int tag;
};

} // namespace

Q_DECLARE_METATYPE(FeedMode)
Q_DECLARE_METATYPE(TInversStatus)

class TestReportParser : public QObject {
    Q_OBJECT

private slots:
    void newParserStartsAtOrdinalZero() {
        ReportParser p;
        QCOMPARE(p.OpenStatus(), osUnknown);
        QCOMPARE(p.SendStatus(), ssUnknown);
        QCOMPARE(p.ReaderStatus(), rsUnknown);
        QCOMPARE(p.ReadDataStatus(), rdsUnknown);
        QCOMPARE(p.Invers, isNotInvers);
        QVERIFY(p.RxBuffer().empty());
        QCOMPARE(int(p.Cards().CardStage()), 0);
        QVERIFY(!p.Cards().DataErrorFlag());
    }

    void fixedReport_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<TInversStatus>("invers");
        QTest::addColumn<FeedMode>("mode");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("expected");
        const std::pair<FeedMode, const char*> modes[] = {
            {FeedMode::Whole, "whole"},
            {FeedMode::ByteByByte, "byte by byte"},
            {FeedMode::WithFailedReads, "with failed reads"},
            {FeedMode::FollowedByNext, "followed by AKO1"},
        };
        for (const FixedCase& c : kFixedCases) {
            for (TInversStatus inv : {isNotInvers, isInvers}) {
                for (const auto& [mode, modeName] : modes) {
                    QTest::addRow("%s %s %s", c.report, inv == isInvers ? "isInvers" : "isNotInvers", modeName)
                        << QByteArray(c.report) << inv << mode << QString::fromLatin1(c.event)
                        << (inv == isInvers ? c.invers : c.notInvers);
                }
            }
        }
    }
    void fixedReport() {
        QFETCH(QByteArray, report);
        QFETCH(TInversStatus, invers);
        QFETCH(FeedMode, mode);
        QFETCH(QString, event);
        QFETCH(int, expected);

        ReportParser p;
        p.Invers = invers;
        Recorder rec(p);
        const std::string r = str(report);

        switch (mode) {
        case FeedMode::Whole:
            feed(p, r);
            break;
        case FeedMode::ByteByByte:
            // Incomplete after every byte but the last: no event, the prefix waits.
            for (std::size_t i = 0; i < r.size(); ++i) {
                feed(p, r.substr(i, 1));
                if (i + 1 < r.size()) {
                    QVERIFY2(rec.events.empty(), qPrintable(QStringLiteral("event after %1 bytes").arg(i + 1)));
                    COMPARE_HEX(p.RxBuffer(), r.substr(0, i + 1));
                }
            }
            break;
        case FeedMode::WithFailedReads:
            feedWithFailedReads(p, r);
            break;
        case FeedMode::FollowedByNext:
            feed(p, r + kFollower);
            break;
        }

        const std::size_t expectedEvents = mode == FeedMode::FollowedByNext ? 2 : 1;
        QCOMPARE(rec.events.size(), expectedEvents);
        const SeenEvent& e = rec.events.front();
        QCOMPARE(e.event, event);
        QCOMPARE(e.value, expected);
        QCOMPARE(e.property, expected);  // stored before the event
        COMPARE_HEX(e.buffer, r);        // raised before the buffer is emptied
        QVERIFY(p.RxBuffer().empty());
        if (mode == FeedMode::FollowedByNext) {
            QCOMPARE(rec.events[1].event, QStringLiteral("ControlSend"));
            QCOMPARE(rec.events[1].value, int(ssAKO1));
            if (event != QLatin1String("ControlSend")) QCOMPARE(propertyFor(p, event), expected);
            QCOMPARE(p.SendStatus(), ssAKO1);
        } else {
            QCOMPARE(propertyFor(p, event), expected);
        }
    }

    // Properties are set with no handler assigned; nothing is raised.
    void fixedReportWithoutHandlers() {
        ReportParser p;
        p.Invers = isInvers;
        feed(p, "ERS1");
        QCOMPARE(p.ReaderStatus(), rsReaderErrorOut);
        feed(p, "PXD2");
        QCOMPARE(p.SendStatus(), ssProxodIn);
        feed(p, "OPE1");
        QCOMPARE(p.OpenStatus(), osProxodOutOk);
        feed(p, "OKOK1OKOK2");
        QCOMPARE(p.OpenStatus(), osKeyMFOk);
        QVERIFY(p.RxBuffer().empty());
    }

    void twoReportsInOneNotificationKeepTheirOrder() {
        ReportParser p;
        p.Invers = isInvers;
        Recorder rec(p);
        feed(p, "OPE1OPE2");
        QCOMPARE(rec.events.size(), std::size_t(2));
        QCOMPARE(rec.events[0].value, int(osProxodOutOk));
        QCOMPARE(rec.events[1].value, int(osProxodInOk));
        QCOMPARE(p.OpenStatus(), osProxodInOk);
    }

    void statusesKeepTheirLastValue() {
        ReportParser p;
        feed(p, "OPE1ERS2MOD4");
        feed(p, "V123NIKETXYZ");
        QCOMPARE(p.OpenStatus(), osProxodInOk);
        QCOMPARE(p.ReaderStatus(), rsReaderErrorOut);
        QCOMPARE(p.SendStatus(), ssMod4);
    }

    // Near misses are no report: no event, and they stay in the buffer.
    void notAReport_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("lower case ope1") << QByteArray("ope1");
        QTest::newRow("direction digit 3") << QByteArray("OPE3");
        QTest::newRow("gate 3") << QByteArray("AKO3");
        QTest::newRow("mode 9") << QByteArray("MOD9");
        QTest::newRow("AKZS is never reported") << QByteArray("AKZS");
        QTest::newRow("NIKE") << QByteArray("NIKE");
        QTest::newRow("OKOK1OKOK3") << QByteArray("OKOK1OKOK3");
        QTest::newRow("OPE1 with a zero byte") << QByteArray("OP\x00" "1", 4);
        QTest::newRow("D5 frame") << QByteArray("D5");
    }
    void notAReport() {
        QFETCH(QByteArray, input);
        ReportParser p;
        Recorder rec(p);
        feed(p, str(input));
        QVERIFY2(rec.events.empty(), qPrintable(rec.names().join(',')));
        COMPARE_HEX(p.RxBuffer(), str(input));
    }

    void versionReport_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("V123 with handler") << QByteArray("V123") << true;
        QTest::newRow("V123 without handler") << QByteArray("V123") << false;
        QTest::newRow("raw bytes with handler") << QByteArray("V\x00\xFF" "A", 4) << true;
        QTest::newRow("V looking like a report") << QByteArray("VOPE") << true;
    }
    void versionReport() {
        QFETCH(QByteArray, report);
        QFETCH(bool, withHandler);
        ReportParser p;
        Recorder rec(p);
        if (!withHandler) p.OnEvent = nullptr;
        feed(p, str(report));
        QVERIFY(p.RxBuffer().empty()); // emptied, handler or not
        if (withHandler) {
            QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlVersion")});
            COMPARE_HEX(rec.events[0].ver, str(report.mid(1)));
            COMPARE_HEX(rec.events[0].buffer, str(report));
        } else {
            QVERIFY(rec.events.empty());
        }
        QCOMPARE(p.OpenStatus(), osUnknown);
        QCOMPARE(p.SendStatus(), ssUnknown);
        // The stream goes on at once.
        feed(p, "OPE1");
        QCOMPARE(p.OpenStatus(), osProxodInOk);
    }

    // The link stops its poll answer timer in OnPollAnswered; the answer is
    // raised whether a poll was pending or not.
    void niket_data() {
        QTest::addColumn<bool>("pollPending");
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("poll pending") << true << true;
        QTest::newRow("no poll pending") << false << true;
        QTest::newRow("poll pending, no ControlTurniket handler") << true << false;
    }
    void niket() {
        QFETCH(bool, pollPending);
        QFETCH(bool, withHandler);
        ReportParser p;
        Recorder rec(p);
        if (!withHandler) p.OnEvent = nullptr;
        bool timerRunning = pollPending;
        QStringList order;
        p.OnPollAnswered = [&] {
            timerRunning = false;
            order << QStringLiteral("OnPollAnswered");
        };
        if (withHandler)
            p.OnEvent = [&](const LinkEvent& e) {
                order << QString::fromLatin1(eventName(e));
                rec.record(e);
            };

        feed(p, "NIKET");
        QVERIFY(!timerRunning);
        QVERIFY(p.RxBuffer().empty());
        if (withHandler) {
            QCOMPARE(order, (QStringList{QStringLiteral("OnPollAnswered"), QStringLiteral("ControlTurniket")}));
            QCOMPARE(rec.events[0].value, int(tsOk));
            COMPARE_HEX(rec.events[0].buffer, std::string("NIKET"));
        } else {
            QCOMPARE(order, QStringList{QStringLiteral("OnPollAnswered")});
            QVERIFY(rec.events.empty());
        }
    }

    void niketWithNothingAssigned() {
        ReportParser p;
        feed(p, "NIKETOPE2");
        QVERIFY(p.RxBuffer().empty());
        QCOMPARE(p.OpenStatus(), osProxodOutOk);
    }

    // A stray character hides the report; the buffer keeps growing until it
    // passes 90 characters.
    void strayCharacterHidesReportUntilLimit() {
        ReportParser p;
        Recorder rec(p);
        feed(p, "XOPE1");
        QVERIFY(rec.events.empty());
        COMPARE_HEX(p.RxBuffer(), std::string("XOPE1"));
        feed(p, "OPE1OPE1");
        QVERIFY(rec.events.empty());
        QCOMPARE(p.RxBuffer().size(), std::size_t(13));

        feed(p, std::string(90 - 13, 'x'));
        QCOMPARE(p.RxBuffer().size(), std::size_t(90));
        p.Step(std::nullopt); // a failed read appends nothing
        QCOMPARE(p.RxBuffer().size(), std::size_t(90));
        p.Step('x'); // the 91st character
        QVERIFY(p.RxBuffer().empty());
        QVERIFY(rec.events.empty());

        feed(p, "OPE1");
        QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlProxod")});
    }

    // The 91st character is dropped along with the rest, whatever it is.
    void ninetyFirstCharacterEmptiesBuffer_data() {
        QTest::addColumn<char>("last");
        QTest::newRow("letter") << 'Q';
        QTest::newRow("zero byte") << '\0';
        QTest::newRow("start of a report") << 'O';
    }
    void ninetyFirstCharacterEmptiesBuffer() {
        QFETCH(char, last);
        ReportParser p;
        Recorder rec(p);
        const std::string filler(90, '#');
        feed(p, filler);
        COMPARE_HEX(p.RxBuffer(), filler);
        p.Step(last);
        QVERIFY(p.RxBuffer().empty());
        // The next report starts from the beginning; the dropped character
        // does not take part in it.
        feed(p, "PE1");
        QVERIFY(rec.events.empty());
        p.ClearRxBuffer();
        feed(p, "OPE2");
        QCOMPARE(rec.events.size(), std::size_t(1));
        QCOMPARE(rec.events[0].value, int(osProxodOutOk));
    }

    // A failed read in the middle of a report does not break it.
    void failedReadsInsideReport() {
        ReportParser p;
        Recorder rec(p);
        p.Step('P');
        p.Step(std::nullopt);
        p.Step(std::nullopt);
        p.Step('X');
        p.Step(std::nullopt);
        p.Step('D');
        QVERIFY(rec.events.empty());
        p.Step('2');
        QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlSend")});
        QCOMPARE(rec.events[0].value, int(ssProxodOut));
    }

    // A handler answers with a direction command, which empties the buffer
    // while the step runs; the characters after it parse from the empty buffer.
    void handlerClearsBufferMidStream_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("passage report") << QByteArray("OPE2");
        QTest::newRow("key written") << QByteArray("OKOK1OKOK2");
        QTest::newRow("version") << QByteArray("V1.2");
        QTest::newRow("poll answer") << QByteArray("NIKET");
    }
    void handlerClearsBufferMidStream() {
        QFETCH(QByteArray, report);
        ReportParser p;
        Recorder rec(p);
        int clears = 0;
        auto clear = [&] {
            p.ClearRxBuffer();
            ++clears;
        };
        // Passages, versions and the poll answer clear; the rest is recorded.
        p.OnEvent = [&](const LinkEvent& e) {
            if (std::holds_alternative<ControlProxod>(e) || std::holds_alternative<ControlVersion>(e) ||
                std::holds_alternative<ControlTurniket>(e))
                clear();
            else
                rec.record(e);
        };
        feed(p, str(report) + "PXD1" + "MOD4");
        QCOMPARE(clears, 1);
        QCOMPARE(rec.names(), (QStringList{QStringLiteral("ControlSend"), QStringLiteral("ControlSend")}));
        QCOMPARE(rec.events[0].value, int(ssProxodIn));
        QCOMPARE(rec.events[1].value, int(ssMod4));
        QVERIFY(p.RxBuffer().empty());
    }

    // A handler that fails: the exception leaves Step unchanged, the status is
    // already stored, and the rest of the stream parses normally afterwards.
    void throwingHandler_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("ControlProxod") << QByteArray("OPE1");
        QTest::newRow("ControlReader") << QByteArray("ERS2");
        QTest::newRow("ControlSend") << QByteArray("MOD4");
        QTest::newRow("ControlVersion") << QByteArray("V123");
        QTest::newRow("ControlTurniket") << QByteArray("NIKET");
        QTest::newRow("OnPollAnswered") << QByteArray("NIKET");
        QTest::newRow("key written") << QByteArray("OKOK1OKOK2");
    }
    void throwingHandler() {
        QFETCH(QByteArray, report);
        const QString which = QString::fromLatin1(QTest::currentDataTag());
        ReportParser p;
        Recorder rec(p);
        const int tag = 4711;
        auto fail = [&] { throw HandlerFailure(tag); };
        // The row names the kind of event whose handling fails; a send
        // report fails only for MOD4.
        const QString failing = which == QLatin1String("key written") ? QStringLiteral("ControlProxod") : which;
        if (which == QLatin1String("OnPollAnswered"))
            p.OnPollAnswered = [&] { fail(); };
        else
            p.OnEvent = [&](const LinkEvent& e) {
                const bool mod4 = !std::holds_alternative<ControlSend>(e) || eventValue(e) == ssMod4;
                if (failing == QLatin1String(eventName(e)) && mod4) fail();
                rec.record(e);
            };

        const std::string stream = str(report) + "PXD2" + "OPE2";
        std::size_t i = 0;
        bool thrown = false;
        try {
            for (; i < stream.size(); ++i) p.Step(stream[i]);
        } catch (const HandlerFailure& e) {
            thrown = true;
            QCOMPARE(e.tag, tag);
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("handler failed"));
        }
        QVERIFY(thrown);
        QCOMPARE(i, std::size_t(report.size() - 1)); // left at the report's last character
        QVERIFY(p.RxBuffer().empty());
        if (which == QLatin1String("ControlProxod")) QCOMPARE(p.OpenStatus(), osProxodInOk);
        if (which == QLatin1String("key written")) QCOMPARE(p.OpenStatus(), osKeyMFOk);
        if (which == QLatin1String("ControlReader")) QCOMPARE(p.ReaderStatus(), rsReaderErrorOut);
        if (which == QLatin1String("ControlSend")) QCOMPARE(p.SendStatus(), ssMod4);

        // The link offers the remaining characters later.
        Recorder after(p);
        p.OnPollAnswered = nullptr;
        feed(p, stream.substr(i + 1));
        QCOMPARE(after.names(), (QStringList{QStringLiteral("ControlSend"), QStringLiteral("ControlProxod")}));
        QCOMPARE(p.SendStatus(), ssProxodOut);
        QCOMPARE(p.OpenStatus(), osProxodOutOk);
        QVERIFY(p.RxBuffer().empty());
    }

    // Changing the setting between reports applies to the next report.
    void inversAppliesPerReport() {
        ReportParser p;
        feed(p, "ALL1");
        QCOMPARE(p.SendStatus(), ssOkAllIn);
        p.Invers = isInvers;
        feed(p, "ALL1");
        QCOMPARE(p.SendStatus(), ssOkAllOut);
    }

    // A line that echoes: what the link wrote comes back ahead of the answer,
    // whole or with a fault. The echo is skipped and the answer taken; with
    // no write, or bytes that do not look like the write, the buffer is
    // parsed as it stands.
    void echoAheadOfTheAnswer_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("hidden"); // key bytes the link does not keep
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        const QStringList poll{QStringLiteral("ControlTurniket")};
        const QStringList send{QStringLiteral("ControlSend")};
        const QStringList version{QStringLiteral("ControlVersion")};
        const QStringList keyWritten{QStringLiteral("ControlProxod")};
        const QStringList none;
        const QByteArray head = QByteArray("\x41\x11\x40KM", 5);
        // Key blocks, each nibble n as (15-n)*16+n: some look like the
        // letters of the answers (4B is K, 5A is Z, 78 x, 69 i).
        const QByteArray keys[] = {QByteArray::fromHex("5AF05AE15AD25AC35AB45AA5"),
                                   QByteArray::fromHex("4B4B4B4B4B4B4B4B4B4B4B4B"),
                                   QByteArray::fromHex("4B5A4B5A78694B0F2D3C1EF0")};
        const QByteArray ok = "OKOK1OKOK2";
        QTest::newRow("poll, exact") << QByteArray("TUR") << 0 << QByteArray("TURNIKET") << poll;
        QTest::newRow("poll, byte lost") << QByteArray("TUR") << 0 << QByteArray("TRNIKET") << poll;
        QTest::newRow("poll, byte changed") << QByteArray("TUR") << 0 << QByteArray("T\xD5RNIKET") << poll;
        QTest::newRow("poll, byte doubled") << QByteArray("TUR") << 0 << QByteArray("TUURNIKET") << poll;
        QTest::newRow("poll, last byte doubled") << QByteArray("TUR") << 0 << QByteArray("TURRNIKET") << poll;
        QTest::newRow("poll, noise inside") << QByteArray("TUR") << 0 << QByteArray("TU\x9CRNIKET") << poll;
        QTest::newRow("poll, no echo") << QByteArray("TUR") << 0 << QByteArray("NIKET") << poll;
        QTest::newRow("mode, last byte doubled") << QByteArray("ARM") << 0 << QByteArray("ARMMMOD1") << send;
        QTest::newRow("version, exact") << QByteArray("AVR") << 0 << QByteArray("AVRV1.0") << version;
        QTest::newRow("version, V lost") << QByteArray("AVR") << 0 << QByteArray("ARV1.0") << version;
        QTest::newRow("gate, exact") << QByteArray("AO1") << 0 << QByteArray("AO1AKO1") << send;
        QTest::newRow("gate, no echo") << QByteArray("AO1") << 0 << QByteArray("AKO1") << send;
        for (int k = 0; k < 3; ++k) {
            const QByteArray& key = keys[k];
            QByteArray lost = key, changed = key, doubled = key, noisy = key;
            lost.remove(5, 1);
            changed[11] = char(changed[11] ^ 0x80);
            doubled.insert(6, key[6]);
            noisy.insert(3, '\x9C');
            QTest::addRow("key %d, exact", k) << head << 12 << head + key + ok << keyWritten;
            QTest::addRow("key %d, key byte lost", k) << head << 12 << head + lost + ok << keyWritten;
            QTest::addRow("key %d, last byte changed", k) << head << 12 << head + changed + ok << keyWritten;
            QTest::addRow("key %d, key byte doubled", k) << head << 12 << head + doubled + ok << keyWritten;
            QTest::addRow("key %d, noise inside", k) << head << 12 << head + noisy + ok << keyWritten;
            QTest::addRow("key %d, head byte lost", k) << head << 12 << head.mid(1) + key + ok << keyWritten;
            QTest::addRow("key %d, no echo", k) << head << 12 << ok << keyWritten;
        }
        // On a line that does not echo the old rules hold: a stray byte hides
        // the answer, and without a write nothing is taken for an echo.
        QTest::newRow("poll, stray byte") << QByteArray("TUR") << 0 << QByteArray("#NIKET") << none;
        QTest::newRow("no write") << QByteArray() << 0 << QByteArray("TURNIKET") << none;
        QTest::newRow("poll, two bytes lost") << QByteArray("TUR") << 0 << QByteArray("TNIKET") << none;
    }
    void echoAheadOfTheAnswer() {
        QFETCH(QByteArray, sent);
        QFETCH(int, hidden);
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        for (const bool failedReads : {false, true}) {
            ReportParser p;
            Recorder rec(p);
            if (!sent.isEmpty() || hidden > 0) p.ExpectEcho(str(sent), std::size_t(hidden));
            if (failedReads)
                feedWithFailedReads(p, str(stream));
            else
                feed(p, str(stream));
            QCOMPARE(rec.names(), events);
            if (!events.isEmpty()) {
                COMPARE_HEX(p.RxBuffer(), std::string());
                QVERIFY(!p.WatchingForEcho());
            }
        }
    }

    // The echo is skipped once: a second copy of it is stray input again.
    void echoSkippedOnce() {
        ReportParser p;
        Recorder rec(p);
        p.ExpectEcho("TUR");
        feed(p, "TURNIKET");
        feed(p, "TURNIKET");
        QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlTurniket")});
        COMPARE_HEX(p.RxBuffer(), "TURNIKET");
    }

    // The idle timer's clear before any echo byte came keeps the watch: a
    // late echo is still skipped. A clear after echo bytes came ends it.
    void clearBeforeAndAfterTheEcho() {
        ReportParser p;
        Recorder rec(p);
        p.ExpectEcho("TUR");
        p.ClearRxBuffer();
        feed(p, "TURNIKET");
        QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlTurniket")});
        p.ExpectEcho("TUR");
        feed(p, "TU");
        p.ClearRxBuffer();
        feed(p, "TURNIKET");
        QCOMPARE(rec.events.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestReportParser)
#include "tst_report_parser.moc"
