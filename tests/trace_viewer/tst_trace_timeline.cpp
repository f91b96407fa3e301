// The viewer's core: recorded bytes joined into the link's and the boot
// loader's messages and named, fed as the trace has them and again with every
// record split into single bytes; line events, silences and bytes that form
// no message; the run's wall clock; the page's escaping.
#include "html_page.h"
#include "lane_verdict.h"
#include "trace_clock.h"
#include "trace_commands.h"
#include "trace_fixture.h"
#include "trace_summary.h"
#include "trace_view.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

using namespace trace_fixture;

// Registers the record list as a meta-type, which QTest::addColumn and QFETCH need before the list
// can be a data column in the data-driven tests below.
Q_DECLARE_METATYPE(QList<trace_fixture::Rec>)

class TraceTimelineTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs the records of one port with the lines the timeline must name from them, in
    // order.
    void namesMessages_data() {
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<QStringList>("lines");

        // NIKET arrives in two reads, at 108 and 110.5 ms. The pieces make one message, and its
        // answer time runs from the question at 100 ms to the last piece: 110.5 − 100 = 10.5 ms.
        QTest::newRow("poll answered in two reads")
            << QList<Rec>{Sent(100, "TUR"), Got(108, "NI"), Got(110.5, "KET")}
            << QStringList{">> poll (TUR)", "<< NIKET: Турникет присутствует :) (answer in 10.5 ms)"};
        // Each answer is timed from its own question: V7.3 at 20 − 0 = 20.0 ms, MOD5 at 45 − 30 =
        // 15.0 ms.
        QTest::newRow("version and mode")
            << QList<Rec>{Sent(0, "AVR"), Got(20, "V7.3"), Sent(30, "ARM"), Got(45, "MOD5")}
            << QStringList{">> version query (AVR)", "<< V7.3: Версия турникета: 7.3 (answer in 20.0 ms)",
                           ">> mode query (ARM)",
                           "<< MOD5: MOD5 Турникет c MIFARE  и интерфейс WIEGAND (answer in 15.0 ms)"};
        // The link runs with digit 1 as the exit: the grant for it is A15.
        QTest::newRow("card, grant, passage")
            << QList<Rec>{Got(1000, CardBytes('1')), Sent(1002, "A15"), Got(1300, "OPE1")}
            << QStringList{"<< POS1: Карта №: 300 (0001E240), exit", ">> grant exit (A15), 2.0 ms after the card",
                           "<< OPE1: Был проход на ВыХОД по карте! (answer in 298.0 ms)"};
        // Two reports arrive back to back in one read and are split into two messages. No question
        // was asked, so neither carries an answer time.
        QTest::newRow("two reports in one read, no question")
            << QList<Rec>{Got(5, "PXD2ERS1")}
            << QStringList{"<< PXD2: Осуществлен проход на ВХОД", "<< ERS1: Считыватель 1 не работает!!!"};
        // Direction and gate commands are named by what they ask for. As the no-answer rows below
        // show, they are not questions, so none of them waits for an answer.
        QTest::newRow("direction commands")
            << QList<Rec>{Sent(0, "A20"), Sent(1, "A10"), Sent(2, "A29"), Sent(3, "A17"), Sent(4, "AO1")}
            << QStringList{">> single entry (A20)", ">> single exit (A10)", ">> permanent entry (A29)",
                           ">> close exit (A17)", ">> open gate 1 (AO1)"};
        // Three sends make one line. The third is flagged masked, so its twelve bytes show only as
        // "key masked". The confirmation at 30 ms is timed from the last send at 2 ms, giving 28.0
        // ms.
        QTest::newRow("key write, masked, confirmed")
            << QList<Rec>{Sent(0, QByteArray::fromHex("411140")), Sent(1, "KM"), Sent(2, "************", true),
                          Got(30, "OKOK1OKOK2")}
            << QStringList{">> key write (KM, key masked)",
                           "<< OKOK1OKOK2: Ключ записан (answer in 28.0 ms)"};
        // Each answer is timed from the last send before it: SPM 5 − 1 = 4, OW 40 − 11 = 29, NC 44
        // − 41 = 3, APL 90 − 81 = 9. A refused head is sent again under the same block number, so
        // block 2's head shows twice, and the count moves on only after OW.
        QTest::newRow("a loading of two blocks")
            << QList<Rec>{Event(0, "line handed to the loader"), Sent(1, "ASP"), Got(5, "SPM"), Sent(6, "GA"),
                          Sent(6, QByteArray(12, '\x01')), Got(9, "OK"), Sent(10, "CR"), Sent(10, "\x12\x34"),
                          Sent(11, "D"), Sent(11, QByteArray(256, 'D')), Got(40, "OW"), Sent(41, "GA"),
                          Sent(41, QByteArray(12, '\x02')), Got(44, "NC"), Sent(45, "GA"), Sent(45, QByteArray(12, '\x02')),
                          Got(47, "OK"), Sent(48, "CR"), Sent(48, "\x12\x34"), Sent(49, "D"), Sent(49, QByteArray(256, 'E')),
                          Got(80, "OW"), Sent(81, "SPE"), Got(90, "APL"), Event(95, "line handed back to the link")}
            << QStringList{"-- line handed to the loader", ">> boot loader start (ASP)",
                           "<< SPM: boot loader ready (answer in 4.0 ms)", ">> \"GA\" block 1 head",
                           "<< OK: head taken (answer in 3.0 ms)", ">> \"CR\" block 1 check",
                           ">> \"D\" block 1 data", "<< OW: block 1 confirmed (answer in 29.0 ms)",
                           ">> \"GA\" block 2 head", "<< NC: head refused (answer in 3.0 ms)",
                           ">> \"GA\" block 2 head", "<< OK: head taken (answer in 2.0 ms)",
                           ">> \"CR\" block 2 check", ">> \"D\" block 2 data",
                           "<< OW: block 2 confirmed (answer in 31.0 ms)", ">> loading end (SPE)",
                           "<< APL: applied (answer in 9.0 ms)", "-- line handed back to the link"};
        // Noise in front spoils the report behind it, as on the console.
        QTest::newRow("noise, then a silence")
            << QList<Rec>{Got(0, "XYNIKET"), Got(1500, "NIKET")}
            << QStringList{"<< 7 bytes, no message: 58 59 4E 49 4B 45 54", ".. silence of 1.500 s",
                           "<< NIKET: Турникет присутствует :)"};
        // Three sent bytes that match no command are kept as a hex dump rather than dropped.
        QTest::newRow("an unknown command")
            << QList<Rec>{Sent(0, "QQQ")} << QStringList{">> 3 bytes, no known message: 51 51 51"};
        // The write failure at 2 ms ends the poll's wait one millisecond after TUR. Its no-answer
        // line therefore gives "in 1.0 ms, before the wait ended" and stands ahead of the event.
        // The session-file event is shown as a note.
        QTest::newRow("line events, known and not")
            << QList<Rec>{Event(0, "opened 9600 baud, 8N1, no flow control, DTR and RTS off"), Sent(1, "TUR"),
                          Event(2, "write failed, input/output error: gone"), Event(3, "line lost"),
                          Event(4, "session file 2026-12-17_06-53-11.123.log")}
            << QStringList{"-- opened 9600 baud, 8N1, no flow control, DTR and RTS off", ">> poll (TUR)",
                           "!! no answer to poll (TUR) in 1.0 ms, before the wait ended",
                           "-- write failed, input/output error: gone", "-- line lost",
                           "-- note: session file 2026-12-17_06-53-11.123.log"};
        // A message cut by the end of the trace is shown as what it is.
        QTest::newRow("a head cut short")
            << QList<Rec>{Sent(0, "ASP"), Got(3, "SPM"), Sent(4, "GA"), Sent(4, "\x01\x02")}
            << QStringList{">> boot loader start (ASP)", "<< SPM: boot loader ready (answer in 3.0 ms)",
                           ">> 4 bytes, no known message: 47 41 01 02"};
    }
    // A question that had no answer within its time-out is named so: the
    // poll's 500 ms, a query's second, the boot loader's start request each
    // second, a block's head and data the watchdog's two seconds.
    void marksQuestionsWithNoAnswer_data() {
        // Same two columns as the naming rows, so both data sets go through the same two-pass
        // check.
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<QStringList>("lines");
        // The polls are 600 ms apart, longer than the 500 ms time-out, so each one gets its own
        // no-answer line before the next poll goes out.
        QTest::newRow("three polls to a silent controller")
            << QList<Rec>{Sent(0, "TUR"), Sent(600, "TUR"), Sent(1200, "TUR"), Event(1800, "closed")}
            << QStringList{">> poll (TUR)", "!! no answer to poll (TUR) within 500.0 ms",
                           ">> poll (TUR)", "!! no answer to poll (TUR) within 500.0 ms",
                           ">> poll (TUR)", "!! no answer to poll (TUR) within 500.0 ms", "-- closed"};
        // The CLI's coarse timer may end its 500 ms wait a little early.
        QTest::newRow("the wait ended by a timer a little early")
            << QList<Rec>{Sent(0, "TUR"), Event(478, "closed")}
            << QStringList{">> poll (TUR)", "!! no answer to poll (TUR) within 500.0 ms", "-- closed"};
        // Closing at 100 ms is far short of 500 ms. The line gives the 100 ms the wait lasted and
        // says it ended first, instead of claiming the whole time-out passed.
        QTest::newRow("the wait ended well before the time-out")
            << QList<Rec>{Sent(0, "TUR"), Event(100, "closed")}
            << QStringList{">> poll (TUR)", "!! no answer to poll (TUR) in 100.0 ms, before the wait ended", "-- closed"};
        // The answer at 499 ms is inside the 500 ms time-out. The gap from 499 to the close at
        // 2000 is the silence of 1.501 s.
        QTest::newRow("an answer within the time-out")
            << QList<Rec>{Sent(0, "TUR"), Got(499, "NIKET"), Event(2000, "closed")}
            << QStringList{">> poll (TUR)", "<< NIKET: Турникет присутствует :) (answer in 499.0 ms)",
                           ".. silence of 1.501 s", "-- closed"};
        // A late answer is still joined to its question. The no-answer line comes at the 1 s
        // time-out, the 2.5 s gap is a silence, and V7.3 is then timed at 2.500 s.
        QTest::newRow("an answer too late, after a silence")
            << QList<Rec>{Sent(0, "AVR"), Got(2500, "V7.3")}
            << QStringList{">> version query (AVR)", "!! no answer to version query (AVR) within 1.000 s",
                           ".. silence of 2.500 s", "<< V7.3: Версия турникета: 7.3 (answer in 2.500 s)"};
        // XY forms no message, so the mode query stays unanswered. The close at 1005 ms falls past
        // its 1 s time-out.
        QTest::newRow("noise is no answer")
            << QList<Rec>{Sent(0, "ARM"), Got(10, "XY"), Event(1005, "closed")}
            << QStringList{">> mode query (ARM)", "!! no answer to mode query (ARM) within 1.000 s",
                           "<< 2 bytes, no message: 58 59", "-- closed"};
        // The second start request goes 1000 ms after the first, exactly its time-out, so each
        // request gets its own no-answer line.
        QTest::newRow("a silent boot loader: each start request")
            << QList<Rec>{Event(0, "line handed to the loader"), Sent(1, "ASP"), Sent(1001, "ASP"),
                          Event(2001, "line handed back to the link")}
            << QStringList{"-- line handed to the loader", ">> boot loader start (ASP)",
                           "!! no answer to boot loader start (ASP) within 1.000 s", ">> boot loader start (ASP)",
                           "!! no answer to boot loader start (ASP) within 1.000 s",
                           "-- line handed back to the link"};
        // No close event follows, so the end of the port's records ends the head's wait, and the
        // line names that instead of a time-out.
        QTest::newRow("a head with no answer, the trace's end")
            << QList<Rec>{Event(0, "line handed to the loader"), Sent(1, "ASP"), Got(5, "SPM"), Sent(6, "GA"),
                          Sent(6, QByteArray(12, '\x01'))}
            << QStringList{"-- line handed to the loader", ">> boot loader start (ASP)",
                           "<< SPM: boot loader ready (answer in 4.0 ms)", ">> \"GA\" block 1 head",
                           "!! no answer to \"GA\" block 1 head before the port's records end"};
        // A key write refused before a byte went: the line goes on, the wait too.
        QTest::newRow("a refused key write ends no wait")
            << QList<Rec>{Sent(0, "TUR"), Event(100, "key write refused: the line is not encrypted"),
                          Got(200, "NIKET"), Event(300, "closed")}
            << QStringList{">> poll (TUR)", "-- key write refused: the line is not encrypted",
                           "<< NIKET: Турникет присутствует :) (answer in 200.0 ms)", "-- closed"};
        // With no question pending, the 3 s before the close is only a silence, and no no-answer
        // line is made.
        QTest::newRow("a direction command is no question")
            << QList<Rec>{Sent(0, "A20"), Event(3000, "closed")}
            << QStringList{">> single entry (A20)", ".. silence of 3.000 s", "-- closed"};
    }
    // Each row runs twice: once as recorded and once with every record split into single bytes.
    // The named lines must match, so the joining cannot depend on how reads happened to split the
    // bytes.
    void marksQuestionsWithNoAnswer() {
        QFETCH(QList<Rec>, records);
        QFETCH(QStringList, lines);
        QCOMPARE(Lines(Items(records)), lines);
        QCOMPARE(Lines(Items(ByteByByte(records))), lines);
    }

    // The naming rows get the same two passes: whole records and single bytes must give identical
    // lines.
    void namesMessages() {
        QFETCH(QList<Rec>, records);
        QFETCH(QStringList, lines);
        QCOMPARE(Lines(Items(records)), lines);
        QCOMPARE(Lines(Items(ByteByByte(records))), lines);
    }

    // Received bytes that repeat the key (an echo) stay masked in the item.
    void maskedBytesStayMasked() {
        // The record is built from the text OK**. Its last two positions are then flagged masked
        // and their bytes zeroed, so anything shown there can only come from the mask.
        TraceRecord echo = ToRecord(Got(5, "OK**"));
        echo.masked = {false, false, true, true};
        echo.bytes[2] = echo.bytes[3] = 0;
        std::vector<TimelineItem> items;
        TraceTimeline timeline;
        // Items are gathered through the onItem callback. The single item is checked only after
        // Finish ends the feed.
        timeline.onItem = [&](const TimelineItem& item) { items.push_back(item); };
        timeline.Feed(echo, 1);
        timeline.Finish();
        QCOMPARE(items.size(), std::size_t(1));
        // The masked positions print as ** in the hex dump, while the two plain bytes print as
        // hex.
        QCOMPARE(QString::fromStdString(trace_texts::ItemLine(items[0])),
                 QStringLiteral("<< 4 bytes, no message: 4F 4B ** **"));
        // In the text form each masked position is a single *, so the key reaches neither form.
        QCOMPARE(trace_texts::Ascii(items[0].bytes, items[0].masked), std::string("OK**"));
    }

    // A flood of bytes that never forms a message is handed on in bounded
    // pieces, not gathered.
    void endlessNoiseIsBounded() {
        std::vector<TimelineItem> items;
        TraceTimeline timeline;
        timeline.onItem = [&](const TimelineItem& item) { items.push_back(item); };
        // A hundred reads of 100 'Z' bytes each, 10,000 bytes in all, none of which can start a
        // message.
        for (int i = 0; i < 100; ++i) timeline.Feed(ToRecord(Got(i, QByteArray(100, 'Z'))), i + 1);
        timeline.Finish();
        std::size_t total = 0;
        for (const TimelineItem& item : items) {
            QCOMPARE(item.kind, ItemKind::Unrecognised);
            // No item may hold more than kMaxPending + 1 bytes, so the pending buffer stays
            // bounded however long the noise lasts.
            QVERIFY(item.bytes.size() <= TraceTimeline::kMaxPending + 1);
            total += item.bytes.size();
        }
        // The pieces add up to all 10,000 bytes: bounding neither drops nor repeats any.
        QCOMPARE(total, std::size_t(10'000));
    }

    void summaryCountsAPort() {
        // One port's life: a poll, an entry card granted and passed, an exit card granted and
        // refused passage, a loading refused at its first block's data, stray bytes, then the line
        // lost.
        const QList<Rec> records{
            Event(0, "opened 9600 baud, 8N1, no flow control, DTR and RTS off"),
            Sent(10, "TUR"), Got(20, "NIKET"),
            Got(1000, CardBytes('2')), Sent(1001, "A25"), Got(1300, "OPE2"),
            Got(4000, CardBytes('1')), Sent(4001, "A15"), Got(4300, "NOT1"),
            Sent(5000, "ASP"), Got(5005, "SPM"), Sent(5006, "GA"), Sent(5006, QByteArray(12, '\0')),
            Got(5010, "OK"), Sent(5011, "CR"), Sent(5011, "ab"), Sent(5012, "D"), Sent(5012, QByteArray(256, 'x')),
            Got(5040, "ND"), Event(7100, "line handed back to the link"),
            Got(7200, "XY"), Event(7300, "line lost")};
        SummaryBuilder builder("/dev/ttyUSB0", 1);
        for (const TimelineItem& item : Items(records)) builder.Take(item);
        const PortFigures f = builder.Finish();
        // The port's figures span from the open at 0 ms to the line loss at 7300 ms.
        QCOMPARE(f.lastMs - f.firstMs, 7300.0);
        // Sent bytes per record: TUR, A25, A15 and ASP are three each; the head is GA plus 12
        // bytes, 14; the check is CR plus two, 4; the data is D plus 256, 257.
        QCOMPARE(f.bytesSent, std::size_t(3 + 3 + 3 + 3 + 14 + 4 + 257));
        // Received: NIKET 5, each card 28, OPE2 and NOT1 4 each, SPM 3, then OK, ND and the stray
        // XY 2 each.
        QCOMPARE(f.bytesReceived, std::size_t(5 + 28 + 4 + 28 + 4 + 3 + 2 + 2 + 2));
        // Seven messages went out: three link commands, the start request, and the head, check and
        // data of the one block.
        QCOMPARE(f.messagesSent, std::size_t(7));
        QCOMPARE(f.cards, 2);
        QCOMPARE(f.grants, 2);
        QCOMPARE(f.reports.size(), std::size_t(4)); // NIKET, OPE2, NOT1, the cards
        QCOMPARE(f.reports.at(KindOf(CardData{})), 2);
        // ND is the only refusal. It ends the one loading as Refused, on its data, before any
        // block was confirmed.
        QCOMPARE(f.refusals, 1);
        QCOMPARE(f.loadings.size(), std::size_t(1));
        QCOMPARE(f.loadings[0].end, LoadingFigures::End::Refused);
        QCOMPARE(f.loadings[0].refusal, LoaderAnswer::DataRefused);
        QCOMPARE(f.loadings[0].blocksConfirmed, 0);
        // Only the line loss is a fault; the hand-back event is not counted as one.
        QCOMPARE(f.faults.size(), std::size_t(1));
        QCOMPARE(f.faults[0].lineEvent, LineEventKind::Lost);
        // Only XY forms no message, so two bytes are unrecognised.
        QCOMPARE(f.unrecognisedBytes, std::size_t(2));
        // The next longest gap, from ND at 5040 to the hand-back at 7100, is 2060 ms.
        QCOMPARE(f.longestSilenceMs, 2700.0); // from the entry's passage to the next card
    }

    void loadingEnds_data() {
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("confirmed");
        // One block fully taken: start, ready, head taken, check and data sent, OW. Each row below
        // adds only how the loading ends.
        const QList<Rec> oneBlock{Sent(0, "ASP"), Got(1, "SPM"), Sent(2, "GA"), Sent(2, QByteArray(12, '\0')),
                                  Got(3, "OK"), Sent(4, "CR"), Sent(4, "ab"), Sent(5, "D"),
                                  Sent(5, QByteArray(256, 'x')), Got(9, "OW")};
        // Sending SPE counts as finished even though no APL answer comes before the close.
        QTest::newRow("finished") << (oneBlock + QList<Rec>{Sent(10, "SPE"), Event(2100, "closed")})
                                  << int(LoadingFigures::End::Finished) << 1;
        // Two unanswered start requests a second apart, so no block was ever confirmed.
        QTest::newRow("silent") << QList<Rec>{Sent(0, "ASP"), Sent(1000, "ASP"), Event(2100, "closed")}
                                << int(LoadingFigures::End::BootLoaderSilent) << 0;
        // A plain close after a confirmed block, with no SPE, is a stopped loading.
        QTest::newRow("stopped") << (oneBlock + QList<Rec>{Event(2100, "closed")})
                                 << int(LoadingFigures::End::Stopped) << 1;
        // The loss at 500 ms comes after OW at 9 ms, while the loading is still open.
        QTest::newRow("line lost") << (oneBlock + QList<Rec>{Event(500, "line lost")})
                                   << int(LoadingFigures::End::LineLost) << 1;
        // A write time-out event ends the loading as stalled, not as lost.
        QTest::newRow("write failed")
            << (oneBlock + QList<Rec>{Event(500, "write time-out, other: stuck")})
            << int(LoadingFigures::End::LineStalled) << 1;
        // Nothing closes the loading, so it is still running when the figures are taken.
        QTest::newRow("trace ends inside") << oneBlock << int(LoadingFigures::End::Running) << 1;
    }
    void loadingEnds() {
        QFETCH(QList<Rec>, records);
        QFETCH(int, end);
        QFETCH(int, confirmed);
        SummaryBuilder builder("p", 1);
        for (const TimelineItem& item : Items(records)) builder.Take(item);
        const PortFigures f = builder.Finish();
        QCOMPARE(f.loadings.size(), std::size_t(1));
        // The end is compared as an int because the data column stores it as one.
        QCOMPARE(int(f.loadings[0].end), end);
        QCOMPARE(f.loadings[0].blocksConfirmed, confirmed);
    }

    void clock_data() {
        QTest::addColumn<QString>("started");
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");
        // The start record is at 0.412 ms of the trace.
        QTest::newRow("plain") << "2026-12-17T06:53:11.020 by turnstile-console (process 4242)" << 5120.733
                               << "06:53:16.140" << "2026-12-17";
        // The moment 0.412 ms is the start record itself, so the time shown is the start text's
        // own 06:53:11.020. The +03:00 offset leaves the written time of day as it is.
        QTest::newRow("with an offset") << "2026-12-17T06:53:11.020+03:00 by turnstile-cli (process 1)" << 0.412
                                        << "06:53:11.020" << "2026-12-17";
        // 1000.412 − 0.412 is exactly one second after 23:59:59.500, which rolls both the time of
        // day and the date over into the next year.
        QTest::newRow("past midnight, past the year") << "2026-12-31T23:59:59.500 by x" << 1000.412
                                                      << "00:00:00.500" << "2027-01-01";
        // Without a wall time the moment is shown as seconds of the trace, 12345 ms as +12.345 s,
        // and the date is empty.
        QTest::newRow("no wall time") << "" << 12345.0 << "+12.345 s" << "";
        // A start text that does not parse as a time falls back the same way: 1 ms shows as +0.001
        // s.
        QTest::newRow("not a time") << "yesterday by x" << 1.0 << "+0.001 s" << "";
    }
    void clock() {
        QFETCH(QString, started);
        QFETCH(double, ms);
        QFETCH(QString, time);
        QFETCH(QString, date);
        // A shown time is the start text's wall time plus ms − 0.412. For the plain row, 5120.733
        // − 0.412 = 5120.321 ms after 06:53:11.020 gives 06:53:16.140.
        const TraceClock c = TraceClock::FromStart(started.toStdString(), 0.412);
        QCOMPARE(QString::fromStdString(c.TimeOfDay(ms)), time);
        QCOMPARE(QString::fromStdString(c.Date(ms)), date);
    }

    void bounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ms"); // -1: refused
        // Bound maps a wall time back to the trace. 06:53:16.120 is 5.100 s after 06:53:11.020,
        // and adding the start record's 0.412 ms gives the trace moment.
        QTest::newRow("time of day") << "06:53:16.120" << 5100.0 + 0.412;
        // A time with whole seconds only is read as .000: 06:53:12 is 0.980 s after the start.
        QTest::newRow("whole seconds") << "06:53:12" << 980.0 + 0.412;
        // A bare number is seconds of the trace, taken as is, with no start offset added.
        QTest::newRow("seconds of the trace") << "12.5" << 12500.0;
        // From here on each text is refused, and Bound returns an empty optional.
        QTest::newRow("not a time") << "6:53" << -1.0;
        QTest::newRow("minutes past 59") << "06:61:00" << -1.0;
        QTest::newRow("negative") << "-3" << -1.0;
        QTest::newRow("text") << "noon" << -1.0;
    }
    void bounds() {
        QFETCH(QString, text);
        QFETCH(double, ms);
        const TraceClock c = TraceClock::FromStart("2026-12-17T06:53:11.020 by x", 0.412);
        const auto b = c.Bound(text.toStdString());
        if (ms < 0) {
            QVERIFY2(!b, qPrintable(text));
            return;
        }
        QVERIFY2(b, qPrintable(text));
        // Both sides are rounded to microseconds before comparing, so float noise in the addition
        // cannot fail the test.
        QCOMPARE(qRound64(*b * 1000), qRound64(ms * 1000));
    }

    void escapesForThePage_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");
        // HtmlEscape turns <, >, the single quote and the double quote into entities.
        QTest::newRow("markup") << QByteArray("<script>alert('x')</script>")
                                << QByteArray("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
        // Escaped double quotes keep the text from closing an attribute value.
        QTest::newRow("attribute break") << QByteArray("\" onmouseover=\"x") << QByteArray("&quot; onmouseover=&quot;x");
        // The ampersand itself is escaped, so entity-like text cannot form an entity.
        QTest::newRow("ampersand") << QByteArray("a&b") << QByteArray("a&amp;b");
        QTest::newRow("Cyrillic stays") << QByteArray("Порт") << QByteArray("Порт");
        // The invalid byte 0xFF and the control byte 0x01 each become U+FFFD, encoded EF BF BD,
        // while the letters around them stay.
        QTest::newRow("not UTF-8, control") << QByteArray("a\xff\x01z") << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBDz");
        // A lead byte whose continuation is missing at the end becomes one U+FFFD.
        QTest::newRow("cut sequence") << QByteArray("\xD0") << QByteArray("\xEF\xBF\xBD");
    }
    void escapesForThePage() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(HtmlEscape(text.toStdString())), escaped);
    }

    // Text on the page: escaped as above, and each stretch of Russian words
    // marked as Russian, whatever stands around it.
    void marksRussianText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("html");
        // One span covers both Russian words and the space between them. The ASCII around, the :)
        // included, stays outside and is escaped.
        QTest::newRow("report in a line")
            << QByteArray("<< NIKET: Турникет присутствует :) (answer in 4.0 ms)")
            << QByteArray("&lt;&lt; NIKET: <span lang=\"ru\">Турникет присутствует</span> :) (answer in 4.0 ms)");
        // The trailing ! is not Cyrillic, so it falls outside the span.
        QTest::newRow("ends on a mark") << QByteArray("Был проход на ВыХОД по карте!")
                                        << QByteArray("<span lang=\"ru\">Был проход на ВыХОД по карте</span>!");
        // № is not Cyrillic either, so the span closes after the one word before it.
        QTest::newRow("a sign that is not Cyrillic") << QByteArray("Карта №: 300")
                                                     << QByteArray("<span lang=\"ru\">Карта</span> №: 300");
        // Markup right after a single Russian letter is escaped outside the span.
        QTest::newRow("markup after Russian") << QByteArray("В<script>x")
                                              << QByteArray("<span lang=\"ru\">В</span>&lt;script&gt;x");
        // A control byte between Russian letters becomes U+FFFD inside the same span, so the
        // stretch is not split in two.
        QTest::newRow("control inside") << QByteArray("Я\x01Я") << QByteArray("<span lang=\"ru\">Я\xEF\xBF\xBDЯ</span>");
        // With no Cyrillic there is no span, only escaping.
        QTest::newRow("English only") << QByteArray("port \"A\"") << QByteArray("port &quot;A&quot;");
        QTest::newRow("cut sequence") << QByteArray("\xD0") << QByteArray("\xEF\xBF\xBD");
    }
    void marksRussianText() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, html);
        QCOMPARE(QByteArray::fromStdString(HtmlText(text.toStdString())), html);
    }

    // A lane's verdict, from the port's items as the summary counts them.
    void laneVerdicts_data() {
        QTest::addColumn<QList<Rec>>("records");
        QTest::addColumn<QString>("expected"); // the run's expected version; empty: none asked
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("failed");
        // Head, check and data are each sent as one record here, unlike the split sends of the
        // naming rows.
        const QByteArray head = "GA" + QByteArray(12, '\x01');
        const QByteArray check = "CR\x01\x02";
        const QByteArray data = "D" + QByteArray(256, '\x33');
        // A loading with exactly one block confirmed, shared by the rows that end a loading after
        // block 1.
        const QList<Rec> block1{Event(0, "line handed to the loader"), Sent(1, "ASP"), Got(5, "SPM"), Sent(10, head),
                                Got(13, "OK"), Sent(14, check), Sent(15, data), Got(25, "OW")};
        // An answered poll and a close give no finding, and the lane passes.
        QTest::newRow("a visit, no fault") << QList<Rec>{Sent(0, "TUR"), Got(5, "NIKET"), Event(10, "closed")} << ""
                                           << "no fault" << false;
        // Each poll's 500 ms time-out passes, so three questions are counted without answer.
        QTest::newRow("three polls unanswered")
            << QList<Rec>{Sent(0, "TUR"), Sent(600, "TUR"), Sent(1200, "TUR"), Event(1800, "closed")} << ""
            << "3 questions without answer" << true;
        QTest::newRow("line lost") << QList<Rec>{Sent(0, "TUR"), Got(5, "NIKET"), Event(100, "line lost")} << ""
                                   << "line lost" << true;
        // A failed open alone is enough to fail the lane.
        QTest::newRow("open failed") << QList<Rec>{Event(0, "open failed, no such device: ttyUSB9")} << "" << "open failed" << true;
        // Both unanswered start requests count as questions, and the loading adds that the boot
        // loader never answered.
        QTest::newRow("boot loader never answered")
            << QList<Rec>{Event(0, "line handed to the loader"), Sent(1, "ASP"), Sent(1001, "ASP"),
                          Event(2001, "closed"), Event(2001, "line handed back to the link")}
            << "" << "boot loader never answered; 2 questions without answer" << true;
        // The second head gets NC, so block 2 is named as refused at its head.
        QTest::newRow("block refused")
            << block1 + QList<Rec>{Sent(30, head), Got(33, "NC"), Event(40, "closed"),
                                   Event(40, "line handed back to the link")}
            << "" << "block 2 refused (head)" << true;
        // Head at 30, close at 2030: two seconds with no answer to the head, after one confirmed
        // block.
        QTest::newRow("boot loader silent")
            << block1 + QList<Rec>{Sent(30, head), Event(2030, "closed"), Event(2030, "line handed back to the link")}
            << "" << "boot loader silent after block 1; 1 question without answer" << true;
        // The line is lost 10 ms after the second head, which is counted as one question without
        // answer.
        QTest::newRow("line lost in a loading")
            << block1 + QList<Rec>{Sent(30, head), Event(40, "line lost")} << ""
            << "line lost after block 1; 1 question without answer" << true;
        // Nothing ends the loading, so it is cut off at the trace's end.
        QTest::newRow("loading cut at the trace's end") << block1 << "" << "loading cut off after block 1" << true;
        // A finished and applied loading, then the line reopened and the version asked.
        const QList<Rec> loaded = block1 + QList<Rec>{Sent(30, "SPE"), Got(35, "APL"), Event(40, "closed"),
                                                      Event(40, "line handed back to the link"), Event(50, "opened"),
                                                      Sent(51, "AVR")};
        // The answer matches the expected 2.0, so the lane passes.
        QTest::newRow("loaded, version as expected") << loaded + QList<Rec>{Got(60, "V2.0")} << "2.0"
                                                     << "loaded 1 of 1; version 2.0" << false;
        // A mismatch leads the verdict and fails the lane even though every block loaded.
        QTest::newRow("loaded, wrong version") << loaded + QList<Rec>{Got(60, "V1.0")} << "2.0"
                                               << "version 1.0, expected 2.0; loaded 1 of 1" << true;
        // With no expected version the answer is only reported, and the lane passes.
        QTest::newRow("version, none expected") << QList<Rec>{Sent(0, "AVR"), Got(9, "V1.0")} << ""
                                                << "version 1.0" << false;
    }
    void laneVerdicts() {
        QFETCH(QList<Rec>, records);
        QFETCH(QString, expected);
        QFETCH(QString, verdict);
        QFETCH(bool, failed);
        SummaryBuilder figures("/dev/ttyUSB0", 1);
        for (const TimelineItem& item : Items(records)) figures.Take(item);
        // An empty expected column stands for no expected version at all, so it is passed as
        // nullopt.
        const std::vector<LaneFinding> findings = LaneVerdict(
            figures.Finish(), expected.isEmpty() ? std::nullopt : std::optional<std::string>(expected.toStdString()));
        QCOMPARE(QString::fromStdString(trace_texts::LaneVerdictText(findings)), verdict);
        QCOMPARE(LaneFailed(findings), failed);
    }

    // The run's expected version is its program record's, and only when one was asked.
    void expectedVersionRecord_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("version"); // empty: none
        // Only the words after "expected version " give the version.
        QTest::newRow("asked") << "expected version 2.0" << "2.0";
        // "not asked" after a colon yields no version.
        QTest::newRow("not asked") << "expected version: not asked" << "";
        // Nothing after the prefix yields no version either.
        QTest::newRow("nothing after") << "expected version " << "";
        // A record of another kind yields none.
        QTest::newRow("another record") << "image fw.txt, 64 blocks, sha256 00" << "";
    }
    void expectedVersionRecord() {
        QFETCH(QString, words);
        QFETCH(QString, version);
        const auto v = ExpectedVersionOf(words.toStdString());
        QCOMPARE(v ? QString::fromStdString(*v) : QString(), version);
    }

    // A port named with markup, bytes and words that hold it: the page holds
    // them as text only, and the one script is the page's own.
    void hostileTraceStaysText() {
        QTemporaryDir dir;
        const QString path = dir.filePath("hostile.trace");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The port name itself carries markup, and it goes into every record written below.
        const std::string port = "COM<img src=x onerror=alert(1)>";
        // The start record is written raw, with markup in its "by" part.
        f.write("0.100\t\t--\ttrace started 2026-12-17T06:53:11.020 by <b>x</b>\n");
        f.write((FormatTraceRecord(ToRecord(Event(1, "opened"), port)) + "\n").c_str());
        f.write((FormatTraceRecord(ToRecord(Got(2, "<script>alert(1)</script>"), port)) + "\n").c_str());
        f.write((FormatTraceRecord(ToRecord(Event(3, "</title><script>alert(2)</script>"), port)) + "\n").c_str());
        // A '#' line is not a record. It still reaches the page, and must arrive escaped.
        f.write("# <script>alert(3)</script>\n");
        f.close();

        const QString page = dir.filePath("page.html");
        TraceOptions options;
        options.file = path.toStdString();
        options.output = page.toStdString();
        std::ostringstream out, err;
        // RunHtml writes the page to options.output and returns 0 on success.
        QCOMPARE(RunHtml(options, out, err), 0);
        QFile p(page);
        QVERIFY(p.open(QIODevice::ReadOnly));
        const QByteArray html = p.readAll();
        // Only one "<script" in the whole page: the page's own, with every hostile one escaped.
        QCOMPARE(html.count("<script"), qsizetype(1));
        QVERIFY(!html.contains("<img"));
        QVERIFY(!html.contains("<b>x"));
        QVERIFY(html.contains("COM&lt;img src=x onerror=alert(1)&gt;"));
        QVERIFY(html.contains("&lt;/title&gt;&lt;script&gt;alert(2)"));
        QVERIFY(html.contains("# &lt;script&gt;alert(3)"));
        // The received bytes are on hover as hex and as text.
        QVERIFY(html.contains("3C 73 63 72 69 70 74 3E"));
        // The received bytes also appear escaped in their text form.
        QVERIFY(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    }

    // Lines that are not records (a header of another version) are shown as
    // such; the records after them are read on.
    void otherLinesDoNotStopTheReading() {
        QTemporaryDir dir;
        const QString path = dir.filePath("mixed.trace");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The start record sits at 0.100 ms of the trace, at 06:53:11.020.
        f.write("0.100\t\t--\ttrace started 2026-12-17T06:53:11.020 by turnstile-console (process 1)\n");
        f.write("# session file 2026-12-17_06-53-11.020.log\n");
        f.write((FormatTraceRecord(ToRecord(Sent(5, "TUR"))) + "\n").c_str());
        f.write("\x1b[2J not a record\n");
        f.write((FormatTraceRecord(ToRecord(Got(9, "NIKET"))) + "\n").c_str());
        f.close();
        TraceOptions options;
        options.file = path.toStdString();
        std::ostringstream out, err;
        QCOMPARE(RunShow(options, out, err), 0);
        // Sent at 5 ms is 4.9 ms after the start record, 06:53:11.0249, shown as .025; the answer
        // at 9 ms shows as .029. Records written without a port appear under /dev/ttyUSB0.
        QCOMPARE(QString::fromStdString(out.str()),
                 QStringLiteral("== run 1: trace started 2026-12-17T06:53:11.020 by turnstile-console (process 1)\n"
                                "-- line 2 is not a trace record: # session file 2026-12-17_06-53-11.020.log\n"
                                "06:53:11.025  /dev/ttyUSB0  >> poll (TUR)\n"
                                "-- line 4 is not a trace record: .[2J not a record\n"
                                "06:53:11.029  /dev/ttyUSB0  << NIKET: Турникет присутствует :) (answer in 4.0 ms)\n"));
        // The stray lines are reported in the output, not as errors.
        QCOMPARE(QString::fromStdString(err.str()), QString());
    }

    // --from and --to keep what happened in the span, by time of day or by
    // seconds of the trace; --port keeps one port and leaves the program's own.
    void showKeepsTheAskedSpan_data() {
        // args[0] is --from, args[1] is --to, args[2] is --port.
        QTest::addColumn<QStringList>("args"); // --from, --to, --port values; empty: not given
        QTest::addColumn<QString>("shown");
        const QString heading =
            QStringLiteral("== run 1: trace started 2026-12-17T06:53:11.000 by turnstile-console (process 1)\n");
        // B's no-answer is stamped 12.500 yet comes last, after all of A's lines.
        QTest::newRow("all") << QStringList{"", "", ""}
                             << heading + "06:53:11.000  (program)  -- note: session file s.log\n"
                                          "06:53:12.000  A  >> poll (TUR)\n"
                                          "06:53:12.000  B  >> poll (TUR)\n"
                                          "06:53:12.500  A  !! no answer to poll (TUR) within 500.0 ms\n"
                                          "06:53:14.000  A  .. silence of 2.000 s\n"
                                          "06:53:14.000  A  << NIKET: Турникет присутствует :) (answer in 2.000 s)\n"
                                          "06:53:12.500  B  !! no answer to poll (TUR) within 500.0 ms\n";
        // A's poll and no-answer lie before 13 s and are dropped. The silence from 12 to 14 s
        // reaches into the span and is kept, with the answer after it.
        QTest::newRow("from a time of day") << QStringList{"06:53:13", "", ""}
                                            << heading + "06:53:14.000  A  .. silence of 2.000 s\n"
                                                         "06:53:14.000  A  << NIKET: Турникет присутствует :) "
                                                         "(answer in 2.000 s)\n";
        // A silence that reaches into the span is part of it.
        QTest::newRow("to seconds of the trace") << QStringList{"", "1.5", ""}
                                                 << heading + "06:53:11.000  (program)  -- note: session file s.log\n"
                                                              "06:53:12.000  A  >> poll (TUR)\n"
                                                              "06:53:12.000  B  >> poll (TUR)\n"
                                                              "06:53:12.500  A  !! no answer to poll (TUR) within 500.0 ms\n"
                                                              "06:53:14.000  A  .. silence of 2.000 s\n"
                                                              "06:53:12.500  B  !! no answer to poll (TUR) within 500.0 ms\n";
        // The program's note has no port, so --port drops it, and A's poll at 1 s lies after the
        // 0.5 s bound, which leaves the heading alone.
        QTest::newRow("to before anything") << QStringList{"", "0.5", "A"} << heading;
        // B's poll had its whole time-out: the run went on on port A.
        QTest::newRow("one port") << QStringList{"", "", "B"}
                                  << heading + "06:53:12.000  B  >> poll (TUR)\n"
                                               "06:53:12.500  B  !! no answer to poll (TUR) within 500.0 ms\n";
    }
    void showKeepsTheAskedSpan() {
        QFETCH(QStringList, args);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath("span.trace");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The start record is at 0 ms, so trace ms are plain offsets from 06:53:11.000.
        f.write("0.000\t\t--\ttrace started 2026-12-17T06:53:11.000 by turnstile-console (process 1)\n");
        // A record with an empty port field is the program's own note.
        f.write("0.000\t\t--\tsession file s.log\n");
        f.write((FormatTraceRecord(ToRecord(Sent(1000, "TUR"), "A")) + "\n").c_str());
        f.write((FormatTraceRecord(ToRecord(Sent(1000, "TUR"), "B")) + "\n").c_str());
        f.write((FormatTraceRecord(ToRecord(Got(3000, "NIKET"), "A")) + "\n").c_str());
        f.close();
        TraceOptions options;
        options.file = path.toStdString();
        if (!args[0].isEmpty()) options.from = args[0].toStdString();
        if (!args[1].isEmpty()) options.to = args[1].toStdString();
        if (!args[2].isEmpty()) options.filter.port = args[2].toStdString();
        std::ostringstream out, err;
        QCOMPARE(RunShow(options, out, err), 0);
        QCOMPARE(QString::fromStdString(out.str()), shown);
    }

    // On the page, busy time is to scale and a silence is a narrow band:
    // marks stand in time order, a loading before two quiet seconds is not
    // squeezed to the edge.
    void pageDrawsSilencesNarrow() {
        // One track from 0 to 2030 ms with three busy marks of 10 ms each and a 2000 ms silence.
        PageTrack t;
        t.run = 1;
        t.port = "A";
        t.firstMs = 0;
        t.lastMs = 2030;
        // A mark spans from firstMs to ms.
        const auto mark = [](PageMark::Style style, double from, double to) {
            PageMark m;
            m.style = style;
            m.firstMs = from;
            m.ms = to;
            return m;
        };
        t.marks = {mark(PageMark::Style::Sent, 0, 10), mark(PageMark::Style::Received, 10, 20),
                   mark(PageMark::Style::Silence, 20, 2020), mark(PageMark::Style::LineEvent, 2020, 2030)};
        // Only this one track is rendered; every other argument is empty.
        const QString page = QString::fromStdString(RenderPage("t", {t}, {}, {}, {}));
        // Each mark's place is read back as its left and width percentages, in the order the marks
        // were given.
        static const QRegularExpression place(QStringLiteral("left:([0-9.]+)%;width:([0-9.]+)%"));
        QList<double> lefts, widths;
        for (auto it = place.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            lefts << m.captured(1).toDouble();
            widths << m.captured(2).toDouble();
        }
        QCOMPARE(lefts.size(), 4);
        // 30 busy ms share 96 % of the width; the silence has 4 %.
        QCOMPARE(lefts[0], 0.0);
        // Each busy 10 ms is a third of 96 %, so 32 %, and the second mark starts at 32.
        QCOMPARE(qRound(lefts[1] * 100), 3200);
        // The silence starts after two busy marks, at 64.
        QCOMPARE(qRound(lefts[2] * 100), 6400);
        QCOMPARE(qRound(widths[2] * 100), 400);
        // After the 4 % silence the line event starts at 68 and takes the last 32 % to 100.
        QCOMPARE(qRound(lefts[3] * 100), 6800);
        QCOMPARE(qRound((lefts[3] + widths[3]) * 100), 10000);
    }

    void refusedTraceSaysWhy_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("says");
        QTest::newRow("time past the bound") << QByteArray("1e12\tp\t--\topened\n") << "line 1: a time past";
        // 2 << 20 is 2,097,152 bytes with no newline, twice the 1,048,576-byte limit.
        QTest::newRow("line too long") << QByteArray(2 << 20, 'x') << "line 1: a line longer than 1048576 bytes";
    }
    void refusedTraceSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.trace");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        TraceOptions options;
        options.file = path.toStdString();
        std::ostringstream out, err;
        // RunSummary gives up with exit code 1, and its error names the line and the reason.
        QCOMPARE(RunSummary(options, out, err), 1);
        QVERIFY2(QString::fromStdString(err.str()).contains(says), err.str().c_str());
        // Pointing the file option at the directory makes RunShow fail as well, with "not a
        // regular file".
        options.file = dir.path().toStdString();
        std::ostringstream out2, err2;
        QCOMPARE(RunShow(options, out2, err2), 1);
        QVERIFY2(QString::fromStdString(err2.str()).contains("not a regular file"), err2.str().c_str());
    }
};

// QTEST_GUILESS_MAIN runs the tests with a core application only, with no display needed.
QTEST_GUILESS_MAIN(TraceTimelineTest)
#include "tst_trace_timeline.moc"
