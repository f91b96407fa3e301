// A loading session without a window: a pseudo-terminal plays the controller's
// boot loader, a real link (TTurniket) holds the line before and after, and the
// session's events and outcomes are recorded as its owner receives them.
//
// The watchdog and the start-repeat timer are fired by the tests (their
// interval has passed when the test says so); a few tests let the real 1000
// and 2000 ms pass on Qt timers.
#include "black_hole.h"
#include "boot_loader_frames.h"
#include "boot_loader_line.h"
#include "image_file.h"
#include "loader_texts.h"
#include "loader_session.h"
#include "manual_timers.h"
#include "pty_peer.h"
#include "scripted_loading.h"
#include "turniket.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include <termios.h>

namespace {

LoaderEvent ready() { return {LoaderEventKind::BootLoaderReady}; }
LoaderEvent applied() { return {LoaderEventKind::Applied}; }
LoaderEvent confirmed(int k, int n) { return {LoaderEventKind::BlockConfirmed, k, n}; }
LoaderEvent finishedOf(int n) { return {LoaderEventKind::Finished, n, n}; }
LoaderEvent lineLost() { return {LoaderEventKind::LineLost}; }

LoaderOutcome brokenOff(int k, int n, LoaderCause cause, LoaderRefusal refusal = LoaderRefusal::None) {
    return {LoaderOutcome::Kind::BrokenOff, k, n, cause, refusal};
}
LoaderOutcome finishedEnd(int n) { return {LoaderOutcome::Kind::Finished, n, n}; }
LoaderOutcome notStarted(LoaderCause cause) { return {LoaderOutcome::Kind::NotStarted, 0, 0, cause}; }

// An image file that serves `text` and fails at the read numbered failAt
// (counting from 1, the probe's reads included), as a disk that gives way.
class FailingImage : public SessionImageFile {
public:
    FailingImage(QByteArray text, int failAt) : text_(std::move(text)), failAt_(failAt) {}
    long long Read(char* buffer, std::size_t size) override {
        if (++reads_ == failAt_) return -1;
        const qsizetype n = std::min<qsizetype>(qsizetype(size), text_.size() - pos_);
        std::memcpy(buffer, text_.constData() + pos_, std::size_t(n));
        pos_ += n;
        return n;
    }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    QString ErrorText() const override { return QStringLiteral("Input/output error"); }

private:
    QByteArray text_;
    int failAt_;
    int reads_ = 0;
    qsizetype pos_ = 0;
};

QString exceptionText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

enum class Clock { Manual, Real };

struct SessionFixture : ScriptedLoading {
    std::unique_ptr<PtyPeer> line = std::make_unique<PtyPeer>();
    TTurniket link; // the line's other user
    QStringList handOvers;
    ManualTimers timers;
    LoaderSession session;

    QList<LoaderEvent> events;
    QList<LoaderOutcome> ends;
    QStringList errors; // exceptions from the timers' handlers

    explicit SessionFixture(Clock clock = Clock::Manual)
        : ScriptedLoading([this]() -> PtyPeer& { return *line; },
                          [this]() -> const LoaderSession& { return session; },
                          [this]() -> ManualTimers& { return timers; }),
          session(LineHandOver{[this] {
                                   handOvers << QStringLiteral("release");
                                   link.Close();
                               },
                               [this] {
                                   // The owner's own port: here the line's.
                                   handOvers << QStringLiteral("take back");
                                   if (link.Port() != line->slavePath()) link.SetPort(line->slavePath());
                                   link.Open();
                               }},
                  nullptr, clock == Clock::Manual ? timers.Factory() : SessionTimerFactory{}) {
        link.SetPort(line->slavePath());
        link.SetInvers(isInvers); // as the window sets it
        link.Open();
        QObject::connect(&session, &LoaderSession::loaderEvent,
                         [this](const LoaderEvent& e) { events << e; });
        QObject::connect(&session, &LoaderSession::attemptEnded,
                         [this](const LoaderOutcome& o) { ends << o; });
        session.HandleException = [this](std::exception_ptr e) { errors << exceptionText(e); };
    }

    // The press of "Прошить" as its owner makes it: the attempt begins, the
    // file is read, and a good one is loaded on portName (the line's by
    // default). Returns the file's refusal or Ok.
    ImageReadResult flash(const QString& path, QString portName = {},
                          LoaderPortOpening opening = LoaderPortOpening::Wait) {
        session.BeginAttempt();
        const ImageFileReading reading = ReadImageFile(path);
        if (reading.result == ImageReadResult::Ok)
            session.Start(reading.image, reading.blockCount,
                          portName.isEmpty() ? line->slavePath() : portName, opening);
        return reading.result;
    }

    QByteArray rxBuffer() const {
        return QByteArray::fromStdString(session.Dialogue().LoaderRxBuffer());
    }

    // Events other than the boot loader's "SPM".
    QList<LoaderEvent> progress() const {
        QList<LoaderEvent> out = events;
        out.removeAll(ready());
        return out;
    }

    // The line passes to the loader: link closed, loader port open on it.
    void verifyLoading() {
        QVERIFY(session.Running());
        QVERIFY(!link.Connected());
        QVERIFY(session.PortOpen());
        QCOMPARE(session.PortName(), line->slavePath());
    }

    // After the watchdog: the attempt over, loader port closed, the link open
    // again on the line.
    void verifyHandedBack() {
        QVERIFY(!session.Running());
        QVERIFY(!session.PortOpen());
        QVERIFY(link.Connected());
        QCOMPARE(link.Port(), line->slavePath());
    }
};

} // namespace

Q_DECLARE_METATYPE(LoaderCause)
Q_DECLARE_METATYPE(LoaderEventKind)
Q_DECLARE_METATYPE(LoaderRefusal)

class LoaderSessionTest : public QObject {
    Q_OBJECT
private slots:
    void timersAreSetUpIdle() {
        SessionFixture fx;
        QCOMPARE(fx.timers.Watchdog().interval, 2000);
        QCOMPARE(fx.timers.StartRepeat().interval, 1000);
        QVERIFY(!fx.timers.Watchdog().Active());
        QVERIFY(!fx.timers.StartRepeat().Active());
        QVERIFY(!fx.session.Running());
        QVERIFY(!fx.session.PortOpen());
    }

    // ---- Image files refused before anything is sent ----

    void refusedImageIsReportedAndSendsNothing_data() {
        QTest::addColumn<QString>("kind"); // "file", "missing", "folder" or "empty path"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");

        const QByteArray good = hexLine(blockBytes(0));
        QByteArray withG = good;
        withG[100] = 'G';
        QByteArray tooMany;
        for (int b = 0; b < 257; ++b)
            tooMany += hexLine(blockBytes(b)) + "\n";

        const QString left = QStringLiteral("Левый файл!!!");
        const QString format = QStringLiteral("Неверный формат файла!!!");
        const QString unreadable = QStringLiteral("Не возможно прочитать файл!!!");
        QTest::newRow("line of 535 digits") << "file" << good.left(535) + "\r\n" << left;
        QTest::newRow("line of 537 digits") << "file" << good + "A\r\n" << left;
        QTest::newRow("blank line at the end") << "file" << good + "\r\n\r\n" << left;
        QTest::newRow("a G among the digits") << "file" << withG + "\r\n" << format;
        QTest::newRow("good line, then a bad one") << "file" << good + "\n" + withG << format;
        QTest::newRow("257 lines")
            << "file" << tooMany << QStringLiteral("Слишком много строк в файле!!!");
        QTest::newRow("empty file") << "file" << QByteArray() << QStringLiteral("Файл пуст!!!");
        QTest::newRow("only a Ctrl-Z")
            << "file" << QByteArray("\x1A") << QStringLiteral("Файл пуст!!!");
        QTest::newRow("a stray Ctrl-Z before line 2 of 3")
            << "file" << good + "\r\n\x1A" + hexLine(blockBytes(1)) + "\r\n" + hexLine(blockBytes(2)) + "\r\n"
            << left;
        QTest::newRow("no such file") << "missing" << QByteArray() << unreadable;
        QTest::newRow("a folder") << "folder" << QByteArray() << unreadable;
        QTest::newRow("empty path")
            << "empty path" << QByteArray() << QStringLiteral("Не указаны файлы!!!");
    }
    void refusedImageIsReportedAndSendsNothing() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);

        SessionFixture fx;
        // A previous loading of 3 blocks that got one block in before the
        // watchdog ended it.
        QCOMPARE(fx.flash(fx.image(3)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPMOKOW"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)));
        fx.endByWatchdog();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(1, 3, LoaderCause::BootLoaderStopped)});
        fx.events.clear();
        fx.ends.clear();
        fx.handOvers.clear();
        QVERIFY(fx.link.Connected());

        QString path;
        if (kind == "file")
            path = fx.writeFile(QStringLiteral("refused.txt"), content);
        else if (kind == "missing")
            path = fx.dir.filePath(QStringLiteral("no-such-image.txt"));
        else if (kind == "folder")
            path = fx.dir.path();
        const ImageReadResult result = fx.flash(path);

        QCOMPARE(QString::fromUtf8(ImageReadMessage(result)), message);
        QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.join('\n')));
        QCOMPARE(fx.session.Dialogue().BlockCount(), 3);
        QCOMPARE(fx.session.Dialogue().BlockIndex(), 1);
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(!fx.session.PortOpen());
        QVERIFY(fx.session.Running()); // the watchdog runs from the press
        QCOMPARE(fx.handOvers, QStringList()); // the line was never borrowed

        // The link stays connected: gate 2 still reaches the controller.
        QVERIFY(fx.link.Connected());
        fx.link.OpenGate2();
        COMPARE_SENT(fx, "AO2");

        fx.endByWatchdog();
        fx.verifyHandedBack();
        QVERIFY(fx.events.isEmpty());
        QCOMPARE(fx.ends, QList<LoaderOutcome>{notStarted(LoaderCause::NoImage)});
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
    }

    void refusedImageIsEndedByTheRealWatchdog() {
        // Here the timers run their real course: the start repeat finds the
        // loader port closed and sends nothing, the watchdog ends the attempt.
        SessionFixture fx(Clock::Real);
        const ImageReadResult result =
            fx.flash(fx.writeFile(QStringLiteral("short.txt"), hexLine(blockBytes(0)).left(535)));
        QCOMPARE(result, ImageReadResult::BadLength);
        QVERIFY(fx.session.Running());

        QTRY_COMPARE_WITH_TIMEOUT(fx.ends.size(), 1, 5000);
        fx.verifyHandedBack();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{notStarted(LoaderCause::NoImage)});
        QVERIFY(fx.errors.isEmpty());
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.events.isEmpty());
    }

    void readErrorGivesTheSystemsReason() {
        const QByteArray text = imageText(2);
        // The probe reads the first line byte by byte, 538 reads up to its LF;
        // the first read after it fails.
        const ImageFileReading late = ReadImageFile(QStringLiteral("image.txt"), [&](const QString&) {
            return std::make_unique<FailingImage>(text, 539);
        });
        QCOMPARE(late.result, ImageReadResult::ReadError);
        QCOMPARE(late.systemError, QStringLiteral("Input/output error"));
        QVERIFY(!late.image);

        // A failure within the first line is the probe's: "cannot read".
        const ImageFileReading early = ReadImageFile(QStringLiteral("image.txt"), [&](const QString&) {
            return std::make_unique<FailingImage>(text, 5);
        });
        QCOMPARE(early.result, ImageReadResult::CannotRead);
        QCOMPARE(early.systemError, QString());

        const ImageFileReading whole = ReadImageFile(QStringLiteral("image.txt"), [&](const QString&) {
            return std::make_unique<FailingImage>(text, -1);
        });
        QCOMPARE(whole.result, ImageReadResult::Ok);
        QCOMPARE(whole.blockCount, 2);
        QVERIFY(whole.image);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(whole.image->Line(1).data()), 268),
                 blockBytes(1));
    }

    // The digest is of every byte of the file as the reader took it: read on
    // past a refusal to the end, and none when that reading fails or the file
    // is longer than kMaxDigestBytes. The probe's reads are not counted twice.
    void digestCoversTheWholeFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("failAt"); // -1: no read fails
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("digest");
        const QByteArray good = imageText(2);
        // Refused at its LF: the probe's 6 reads, then the reading's first 4096
        // bytes hold the refusal; the file goes on well past them.
        const QByteArray shortFirst = "short\n" + imageText(12);
        QTest::newRow("accepted") << good << -1 << int(ImageReadResult::Ok) << true;
        QTest::newRow("refused early, read on") << shortFirst << -1 << int(ImageReadResult::BadLength) << true;
        QTest::newRow("refused early, reading on fails")
            << shortFirst << 8 << int(ImageReadResult::BadLength) << false;
        QTest::newRow("longer than the digest's bound")
            << QByteArray("short\n") + QByteArray(int(kMaxDigestBytes), 'x') << -1
            << int(ImageReadResult::BadLength) << false;
    }
    void digestCoversTheWholeFile() {
        QFETCH(QByteArray, text);
        QFETCH(int, failAt);
        QFETCH(int, result);
        QFETCH(bool, digest);
        const ImageFileReading reading = ReadImageFile(QStringLiteral("image.txt"), [&](const QString&) {
            return std::make_unique<FailingImage>(text, failAt);
        });
        QCOMPARE(int(reading.result), result);
        QCOMPARE(reading.sha256, digest ? QCryptographicHash::hash(text, QCryptographicHash::Sha256) : QByteArray());
    }

    // ---- The dialogue with the boot loader ----

    void wholeLoadingSendsEveryBlockExactly_data() {
        // The per cent of each confirmation is the texts' test's.
        QTest::addColumn<int>("blocks");
        QTest::newRow("1 block: no progress before the end") << 1;
        QTest::newRow("8 blocks") << 8;
        QTest::newRow("200 blocks") << 200;
        QTest::newRow("256 blocks") << 256;
    }
    void wholeLoadingSendsEveryBlockExactly() {
        QFETCH(int, blocks);

        SessionFixture fx;
        QCOMPARE(fx.flash(fx.image(blocks)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        fx.verifyLoading();
        QCOMPARE(fx.handOvers, QStringList{"release"});
        QCOMPARE(fx.session.Dialogue().BlockCount(), blocks);

        QVERIFY(fx.answer("SPM"));
        QVERIFY(!fx.timers.StartRepeat().Active()); // "SPM" stops the start repeat
        QCOMPARE(fx.events, QList<LoaderEvent>{ready()});
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        for (int b = 0; b < blocks; ++b) {
            QVERIFY(fx.answer("OK"));
            COMPARE_SENT(fx, checkAndData(blockBytes(b)));
            QVERIFY(fx.answer("OW"));
            COMPARE_SENT(fx, b + 1 < blocks ? headFrame(blockBytes(b + 1)) : QByteArray("SPE"));
            QCOMPARE(fx.session.Dialogue().BlockIndex(), b + 1);
            QCOMPARE(fx.events.last(), b + 1 < blocks ? confirmed(b + 1, blocks) : finishedOf(blocks));
            if (b == 0) fx.verifyLoading();
        }
        VERIFY_NOTHING_SENT(fx);

        // A confirmation per block but the last, then the end.
        QCOMPARE(fx.progress().size(), blocks);
        fx.verifyLoading(); // until the controller falls silent

        // A finished loading is not reported as broken off.
        const QList<LoaderEvent> events = fx.events;
        fx.endByWatchdog();
        QVERIFY(!fx.timers.Watchdog().Fire()); // the watchdog stopped: it fires no more
        QCOMPARE(fx.events, events);
        QCOMPARE(fx.ends, QList<LoaderOutcome>{finishedEnd(blocks)});
        fx.verifyHandedBack();
        QCOMPARE(fx.handOvers, (QStringList{"release", "take back"}));
        QVERIFY(fx.errors.isEmpty());
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
    }

    void headOfTenZeroBytesGoesOutWithItsCrc() {
        SessionFixture fx;
        fx.flash(
            fx.image(1, [](int block, int pos) { return pos < 10 ? 0 : mixedByte(block, pos); }));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, QByteArray::fromHex("4741 00000000000000000000 7863"));
    }

    void answersInPiecesOrTogether_data() {
        // How the port splits them into notifications: tst_loader_dialogue.
        QTest::addColumn<QList<QByteArray>>("pieces");
        using Pieces = QList<QByteArray>;
        QTest::newRow("answer by answer") << Pieces{"SPM", "OK", "OW", "OK", "OW"};
        QTest::newRow("byte by byte") << Pieces{"S", "P", "M", "O", "K", "O", "W", "O", "K", "O", "W"};
        QTest::newRow("answers split across pieces") << Pieces{"S", "PMO", "KOW", "O", "KOW"};
        // "SPM" leaves the handler; "OK" waits for the next notification.
        QTest::newRow("SPM and OK together") << Pieces{"SPMOK", "OW", "OKOW"};
        QTest::newRow("whole dialogue in one piece") << Pieces{"SPMOKOWOKOW"};
    }
    void answersInPiecesOrTogether() {
        QFETCH(QList<QByteArray>, pieces);

        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        for (const QByteArray& piece : pieces)
            QVERIFY2(fx.answer(piece), piece.constData());

        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)) + checkAndData(blockBytes(1)) + "SPE");
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.events, (QList<LoaderEvent>{ready(), confirmed(1, 2), finishedOf(2)}));
    }

    void appliedIsReportedAndEmptiesTheBuffer_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("APL, then OK") << QList<QByteArray>{"APL", "OK"};
        // "APL" leaves the handler; the "OK" right behind it is read whole.
        QTest::newRow("APL and OK together") << QList<QByteArray>{"APLOK"};
    }
    void appliedIsReportedAndEmptiesTheBuffer() {
        QFETCH(QList<QByteArray>, pieces);

        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        fx.events.clear();

        QVERIFY(fx.answer(pieces[0]));
        QCOMPARE(fx.events, QList<LoaderEvent>{applied()});
        if (pieces.size() > 1) {
            QCOMPARE(fx.rxBuffer(), QByteArray());
            QVERIFY(fx.answer(pieces[1]));
        }
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QCOMPARE(fx.rxBuffer(), QByteArray());
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.events, QList<LoaderEvent>{applied()});
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));
        QCOMPARE(fx.events, (QList<LoaderEvent>{applied(), confirmed(1, 2)}));
    }

    void aplAndSpmInOnePieceStartTheLoading() {
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("APLSPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QCOMPARE(fx.events, (QList<LoaderEvent>{applied(), ready()}));
        QVERIFY(!fx.timers.StartRepeat().Active()); // "SPM" stopped the start repeat
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
    }

    void okBeforeTheFirstHeadSendsNoBlockOfAnEarlierLoading() {
        // A loading of one image ends; the next loading's boot loader says
        // "OK" before "SPM". No block of the first image goes out.
        SessionFixture fx;
        fx.flash(fx.image(1));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPMOKOW"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) + "SPE");
        fx.endByWatchdog();
        const ByteAt other = [](int block, int pos) { return std::uint8_t(~mixedByte(block, pos)); };
        fx.flash(fx.image(2, other));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("OK"));
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0, other)));
        // After this loading's head, "OK" sends its block, and again on a repeat.
        QVERIFY(fx.answer("OK"));
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0, other)) + checkAndData(blockBytes(0, other)));
        VERIFY_NOTHING_SENT(fx);
    }

    void strayCharacterSpoilsTheAnswerBehindIt() {
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));

        QVERIFY(fx.answer("XOK"));
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.rxBuffer(), QByteArray("XOK"));
        QVERIFY(fx.answer("Z")); // the fourth character clears the buffer
        QCOMPARE(fx.rxBuffer(), QByteArray());
        VERIFY_NOTHING_SENT(fx);
        // In one piece the same: the spoilt answer is lost, the next one counts.
        QVERIFY(fx.answer("XOKZOK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.events, QList<LoaderEvent>{ready()});
    }

    void controllerComplaintIsReportedAndNothingIsResent_data() {
        QTest::addColumn<QByteArray>("complaint");
        QTest::addColumn<bool>("afterData");
        QTest::addColumn<LoaderEventKind>("event");
        QTest::addColumn<LoaderRefusal>("refusal");
        QTest::newRow("NC: head check wrong")
            << QByteArray("NC") << false << LoaderEventKind::HeadRefused << LoaderRefusal::Head;
        QTest::newRow("ND: data check wrong")
            << QByteArray("ND") << true << LoaderEventKind::DataRefused << LoaderRefusal::Data;
        QTest::newRow("NW: programming failed")
            << QByteArray("NW") << true << LoaderEventKind::WriteRefused << LoaderRefusal::Write;
    }
    void controllerComplaintIsReportedAndNothingIsResent() {
        QFETCH(QByteArray, complaint);
        QFETCH(bool, afterData);
        QFETCH(LoaderEventKind, event);
        QFETCH(LoaderRefusal, refusal);

        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        if (afterData) {
            QVERIFY(fx.answer("OK"));
            COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        }
        QVERIFY(fx.answer(complaint));
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.progress(), QList<LoaderEvent>{{event}});
        QCOMPARE(fx.rxBuffer(), QByteArray());

        fx.endByWatchdog();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::BlockRefused, refusal)});
        fx.verifyHandedBack();
    }

    void noReadyAnswerRepeatsTheStartOnceAndGivesTheLineBack() {
        // Real timers: "ASP" at the press and 1000 ms later, the link back
        // 2000 ms after the press.
        SessionFixture fx(Clock::Real);
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(!fx.link.Connected());
        QCOMPARE(fx.line->readExactly(3, 3000), QByteArray("ASP"));
        QTRY_VERIFY_WITH_TIMEOUT(fx.link.Connected(), 5000);
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::BootLoaderSilent)});
        fx.verifyHandedBack();
        QVERIFY(fx.errors.isEmpty());
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
    }

    void startRepeatSendsAspOnlyWhileThePortIsOpen() {
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.session.Timer2().Active());
        fx.session.Timer2Timer(); // its tick, called as the timer calls it
        COMPARE_SENT(fx, "ASP");
        QVERIFY(!fx.session.Timer2().Active()); // one-shot
        QVERIFY(!fx.timers.StartRepeat().Active());
        // A refused file: the loader port is closed, the repeat sends nothing.
        fx.endByWatchdog();
        fx.flash(QString());
        QVERIFY(fx.timers.StartRepeat().Fire());
        VERIFY_NOTHING_SENT(fx);
    }

    void watchdogTickEndsTheSession() {
        // Timer1 is the watchdog; its tick is the end of the loading session.
        static_assert(std::is_invocable_v<decltype(&LoaderSession::ComPort1RxChar), LoaderSession&,
                                          TCustomComPort*, int>);
        static_assert(std::is_invocable_v<decltype(&LoaderSession::EndLoaderSession), LoaderSession&>);
        SessionFixture fx;
        QCOMPARE(fx.session.Port()->objectName(), QStringLiteral("ComPort1"));
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.session.Timer1().Active());
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        fx.session.Timer1Timer();
        QVERIFY(!fx.session.Timer1().Active());
        QVERIFY(!fx.session.Timer2().Active());
        QVERIFY(!fx.session.PortOpen());
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::BootLoaderStopped)});
        fx.verifyHandedBack();
    }

    void enablingARunningTimerDoesNotRestartIt() {
        // A second press while the timers of the first still run leaves their
        // course alone; a received character does restart the watchdog, and
        // sending never does.
        SessionFixture fx;
        QCOMPARE(fx.flash(QString()), ImageReadResult::EmptyPath);
        QVERIFY(fx.timers.Watchdog().Active());
        QVERIFY(fx.timers.StartRepeat().Active());
        QCOMPARE(fx.timers.Watchdog().starts, 1);
        QCOMPARE(fx.timers.StartRepeat().starts, 1);
        QCOMPARE(fx.flash(QString()), ImageReadResult::EmptyPath);
        QCOMPARE(fx.timers.Watchdog().starts, 1);
        QCOMPARE(fx.timers.StartRepeat().starts, 1);

        // A press with a good file while the attempt runs starts the loading
        // within it: still the press's course.
        QCOMPARE(fx.flash(fx.image(2)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        QCOMPARE(fx.timers.Watchdog().starts, 1);
        QVERIFY(fx.answer("SP"));
        QCOMPARE(fx.timers.Watchdog().starts, 3); // one restart per character
        QVERIFY(fx.answer("M"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QCOMPARE(fx.timers.Watchdog().starts, 4); // the "GA" sent restarted nothing
        fx.endByWatchdog();
        QCOMPARE(fx.ends.size(), 1);
    }

    void loaderPortHeldElsewhereThrowsAndTheWatchdogStillHandsTheLineBack() {
        SessionFixture fx;
        // Another line, held by someone else.
        PtyPeer other;
        TComPort holder;
        holder.SetPort(other.slavePath());
        holder.Open();

        bool thrown = false;
        try {
            fx.flash(fx.image(2), other.slavePath());
        } catch (const EComPort& e) {
            thrown = true;
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(
                         QStringLiteral("Unable to open com port (win error code: ")),
                     e.what());
        }
        QVERIFY(thrown);
        QVERIFY(!fx.session.PortOpen());
        QVERIFY(!fx.link.Connected()); // already released for the loading
        QCOMPARE(fx.handOvers, QStringList{"release"});
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(other.readAvailable(), QByteArray());
        QVERIFY(fx.session.Running());

        holder.Close();
        fx.endByWatchdog();
        // The owner takes the line back on the port it means (here the line's).
        fx.verifyHandedBack();
        QVERIFY(fx.events.isEmpty()); // no loading had begun
        QCOMPARE(fx.ends, QList<LoaderOutcome>{notStarted(LoaderCause::PortNotOpened)});
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
        QCOMPARE(other.readAvailable(), QByteArray());
    }

    // Opening without waiting: a local port opens within the call, exactly
    // as with the waiting open.
    void localPortOpensWithinTheCallEitherWay() {
        SessionFixture fx;
        fx.flash(fx.image(1), {}, LoaderPortOpening::EventLoop);
        QVERIFY(!fx.session.PortOpening());
        COMPARE_SENT(fx, "ASP");
        fx.verifyLoading();
        QCOMPARE(fx.timers.Watchdog().starts, 1);
        fx.endByWatchdog();
        fx.verifyHandedBack();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 1, LoaderCause::BootLoaderSilent)});
    }

    // A network line connects after the call: the watchdog waits for it, and
    // "ASP" goes out once it has opened, with both timers started afresh.
    void networkLineSendsTheStartOnceOpened() {
        SessionFixture fx;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        fx.flash(fx.image(2), url, LoaderPortOpening::EventLoop);
        QVERIFY(fx.session.PortOpening());
        QVERIFY(!fx.session.PortOpen());
        QCOMPARE(fx.handOvers, QStringList{"release"});
        QVERIFY(fx.timers.Watchdog().Fire()); // its 2 s passed during the opening
        QVERIFY(fx.session.Running());
        QVERIFY(fx.ends.isEmpty());

        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10'000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QByteArray got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += peer->readAll();
                return got == "ASP";
            },
            10'000));
        QVERIFY(fx.session.PortOpen());
        QCOMPARE(fx.timers.Watchdog().starts, 3); // the press, the wait, the opening
        QVERIFY(fx.timers.StartRepeat().Active());
        QVERIFY(fx.errors.isEmpty());
        fx.endByWatchdog();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::BootLoaderSilent)});
        fx.verifyHandedBack();
    }

    // The connect time-out: the failure the waiting open would throw goes to
    // the exception handler, and the watchdog ends the attempt as for a port
    // that did not open. Abort during an opening ends it the same way.
    void networkLineThatDoesNotOpenEndsAsAPortNotOpened() {
        BlackHole hole;
        if (!hole.filled()) QSKIP("could not fill the listening queue");
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(hole.port());
        {
            SessionFixture fx;
            fx.flash(fx.image(2), url, LoaderPortOpening::EventLoop);
            QVERIFY(fx.session.PortOpening());
            auto* deadline = fx.session.Port()->findChild<QTimer*>(QStringLiteral("openingDeadline"));
            QVERIFY(deadline && deadline->isActive());
            deadline->start(0);
            QVERIFY(QTest::qWaitFor([&] { return !fx.errors.isEmpty(); }, 10'000));
            QCOMPARE(fx.errors.size(), 1);
            QVERIFY2(fx.errors.first().contains(QLatin1String("no connection within 5 s")),
                     qPrintable(fx.errors.first()));
            QVERIFY(!fx.session.PortOpening() && !fx.session.PortOpen());
            QVERIFY(fx.ends.isEmpty());
            fx.endByWatchdog();
            QCOMPARE(fx.ends, QList<LoaderOutcome>{notStarted(LoaderCause::PortNotOpened)});
            fx.verifyHandedBack();
        }
        SessionFixture fx;
        fx.flash(fx.image(2), url, LoaderPortOpening::EventLoop);
        QVERIFY(fx.session.PortOpening());
        fx.session.Abort();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{notStarted(LoaderCause::PortNotOpened)});
        fx.verifyHandedBack();
        QTest::qWait(50); // a late outcome would come from here
        QVERIFY(fx.errors.isEmpty());
        QCOMPARE(fx.ends.size(), 1);
    }

    void endOfLoadingGivesTheLineBack() {
        SessionFixture fx;
        fx.flash(fx.image(1));
        COMPARE_SENT(fx, "ASP");
        fx.verifyLoading();

        // Gate 2 during the loading goes nowhere: the link is closed.
        fx.link.CloseGate2();
        VERIFY_NOTHING_SENT(fx);

        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, "SPE");
        fx.verifyLoading(); // until the controller falls silent
        QVERIFY(fx.ends.isEmpty());

        fx.endByWatchdog();
        fx.verifyHandedBack();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{finishedEnd(1)});
        QCOMPARE(fx.handOvers, (QStringList{"release", "take back"}));
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
        fx.link.CloseGate2();
        COMPARE_SENT(fx, "AZ2");
    }

    void brokenOffLoadingIsReportedOnce() {
        SessionFixture fx;
        fx.flash(fx.image(8));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        for (int b = 0; b < 3; ++b) {
            QVERIFY(fx.answer("OK"));
            COMPARE_SENT(fx, checkAndData(blockBytes(b)));
            QVERIFY(fx.answer("OW"));
            COMPARE_SENT(fx, headFrame(blockBytes(b + 1)));
        }
        fx.endByWatchdog();
        fx.timers.Watchdog().Fire();
        QCOMPARE(fx.progress(), (QList<LoaderEvent>{confirmed(1, 8), confirmed(2, 8), confirmed(3, 8)}));
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(3, 8, LoaderCause::BootLoaderStopped)});
        fx.verifyHandedBack();
    }

    void abortEndsTheAttemptNow() {
        SessionFixture fx;
        fx.session.Abort(); // no attempt: nothing happens
        QVERIFY(fx.ends.isEmpty());
        fx.flash(fx.image(4));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPMOKOW"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)));
        fx.session.Abort();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(1, 4, LoaderCause::Interrupted)});
        QVERIFY(!fx.timers.Watchdog().Active());
        QVERIFY(!fx.timers.StartRepeat().Active());
        fx.verifyHandedBack();
        QVERIFY(fx.answer("OK")); // the boot loader goes on: nobody listens
        VERIFY_NOTHING_SENT(fx);
    }

    void lineDroppedMidLoading() {
        SessionFixture fx;
        fx.flash(fx.image(8));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));
        const int restartsBefore = fx.timers.Watchdog().starts;

        fx.line->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return fx.events.size() >= 3; }, 3000));
        QTest::qWait(200);
        // Said once; the loader port is closed and hands on no characters.
        QCOMPARE(fx.events, (QList<LoaderEvent>{ready(), confirmed(1, 8), lineLost()}));
        QCOMPARE(fx.timers.Watchdog().starts, restartsBefore);
        QVERIFY(!fx.session.PortOpen());
        QVERIFY(fx.session.Running()); // the watchdog still ends the loading
        QVERIFY(fx.errors.isEmpty());

        // The link cannot reopen on a dropped line: the hand-back's failure
        // goes to the exception handler, after the attempt has ended.
        fx.endByWatchdog();
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY2(fx.errors[0].startsWith(QStringLiteral("Unable to open com port")),
                 qPrintable(fx.errors[0]));
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(1, 8, LoaderCause::LineLost)});
        QVERIFY(!fx.link.Connected());
        QVERIFY(!fx.session.Running());
    }

    void stalledLineIsTheCauseOfTheEnd() {
        // Output stops on the line mid-loading: the "GA" write times out, the
        // loader port stops handing on characters, and the watchdog ends the
        // loading with the line stalled as its cause.
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(::tcflow(fx.line->slaveFd(), TCOOFF) == 0);
        QVERIFY(fx.answer("SPM"));
        QVERIFY(QTest::qWaitFor([&] { return fx.session.InputWaiting() == 0; }, 5000));
        ::tcflow(fx.line->slaveFd(), TCOON);
        fx.endByWatchdog();
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::LineStalled)});
        fx.verifyHandedBack();
    }

    void failureInTheRealWatchdogGoesToTheExceptionHandler() {
        // The line goes while loading; when the real watchdog fires, the link
        // cannot reopen, and that failure reaches HandleException, not the
        // event loop.
        SessionFixture fx(Clock::Real);
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        fx.line->closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(fx.errors.size(), 1, 6000);
        QVERIFY2(fx.errors[0].startsWith(QStringLiteral("Unable to open com port")),
                 qPrintable(fx.errors[0]));
        QCOMPARE(fx.ends, QList<LoaderOutcome>{brokenOff(0, 2, LoaderCause::LineLost)});
        QVERIFY(!fx.session.Running());
    }
};

QTEST_GUILESS_MAIN(LoaderSessionTest)

#include "tst_loader_session.moc"
