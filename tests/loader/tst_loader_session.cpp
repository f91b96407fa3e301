// A loading session without a window: a pseudo-terminal plays the controller's
// boot loader, a real link (TTurniket) holds the line before and after, and the
// session's signals are recorded as the operator would see them.
//
// The watchdog (Timer1) and the start-repeat timer (Timer2) run for real; most
// tests end a loading by calling the watchdog's handler themselves, a few let
// the real 1000 and 2000 ms pass.
#include "boot_loader_frames.h"
#include "boot_loader_line.h"
#include "loader_session.h"
#include "pty_peer.h"
#include "turniket.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString kFinished = QStringLiteral("Loading is finished!!!!");

QString brokenOffLine(int confirmed, int blocks) {
    return QStringLiteral("Загрузка прервана: подтверждено блоков %1 из %2")
        .arg(confirmed)
        .arg(blocks);
}

struct Progress {
    int confirmed, blocks, percent;
    bool operator==(const Progress&) const = default;
};
struct BrokenOff {
    int confirmed, blocks;
    LoaderBreak reason;
    bool operator==(const BrokenOff&) const = default;
};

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

struct SessionFixture {
    std::unique_ptr<PtyPeer> line = std::make_unique<PtyPeer>();
    QTemporaryDir dir;
    TTurniket link; // the line's other user
    QStringList handOvers;
    LoaderSession session;

    QStringList log;
    QList<LabelColour> colours;
    QList<int> notifications; // the Count of every notification of the loader port
    QList<bool> flashStates;  // every flashButtonEnabled, in order
    bool flashEnabled = true;
    bool locked = false;
    QList<Progress> progress;
    QList<int> finished;
    QList<BrokenOff> brokenOffs;
    int ended = 0;
    QStringList errors; // exceptions from the timers' handlers

    SessionFixture()
        : session(LineHandOver{[this] {
                                   handOvers << QStringLiteral("release");
                                   link.Close();
                               },
                               [this](const QString& name) {
                                   handOvers << QStringLiteral("take back ") + name;
                                   if (link.Port() != name) link.SetPort(name);
                                   link.Open();
                               }}) {
        link.SetPort(line->slavePath());
        link.SetInvers(isInvers); // as the window sets it
        link.Open();
        QObject::connect(&session, &LoaderSession::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&session, &LoaderSession::labelColourChanged,
                         [this](LabelColour c) { colours << c; });
        QObject::connect(&session, &LoaderSession::flashButtonEnabled, [this](bool on) {
            flashStates << on;
            flashEnabled = on;
        });
        QObject::connect(&session, &LoaderSession::controlsLocked,
                         [this](bool on) { locked = on; });
        QObject::connect(&session, &LoaderSession::progress,
                         [this](int k, int n, int p) { progress << Progress{k, n, p}; });
        QObject::connect(&session, &LoaderSession::finished, [this](int n) { finished << n; });
        QObject::connect(&session, &LoaderSession::brokenOff,
                         [this](int k, int n, LoaderBreak r) { brokenOffs << BrokenOff{k, n, r}; });
        QObject::connect(&session, &LoaderSession::ended, [this] { ++ended; });
        session.HandleException = [this](std::exception_ptr e) { errors << exceptionText(e); };
        auto handler = session.ComPort1->OnRxChar;
        session.ComPort1->OnRxChar = [this, handler](TCustomComPort* sender, int count) {
            notifications << count;
            handler(sender, count);
        };
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        return boot_loader_line::WriteFile(dir, name, content);
    }

    QString image(int blocks, const ByteAt& at = mixedByte) {
        return writeFile(QStringLiteral("image-%1.txt").arg(blocks), imageText(blocks, at));
    }

    // The press of "Прошить" with the chooser on the pseudo-terminal.
    ImageReadResult flash(const QString& path) { return session.Flash(path, line->slavePath()); }

    int waitingOnLine() const { return boot_loader_line::WaitingOnLine(*line); }
    bool settle(int timeoutMs = 2000) {
        return boot_loader_line::Settle(*line, *session.ComPort1, timeoutMs);
    }
    bool answer(const QByteArray& bytes) {
        return boot_loader_line::Answer(*line, *session.ComPort1, bytes);
    }
    QByteArray unreadSent() { return boot_loader_line::UnreadSent(*line, *session.ComPort1); }

    // The timers as they would fire without an answer: the start repeat at
    // 1000 ms (if "SPM" has not stopped it), the watchdog at 2000 ms.
    void endByWatchdog() {
        if (session.Timer2->isActive()) session.Timer2Timer();
        session.Timer1Timer();
    }

    QByteArray rxBuffer() const {
        return QByteArray::fromStdString(session.Dialogue().LoaderRxBuffer());
    }

    // The line passes to the loader: link closed, loader port open on it.
    void verifyLoading() {
        QVERIFY(locked);
        QVERIFY(!flashEnabled);
        QVERIFY(!link.Connected());
        QVERIFY(session.ComPort1->Connected());
        QCOMPARE(session.ComPort1->Port(), line->slavePath());
    }

    // After the watchdog: controls unlocked, "Прошить" enabled, loader port
    // closed, the link open again on the line.
    void verifyHandedBack() {
        QVERIFY(!locked);
        QVERIFY(flashEnabled);
        QVERIFY(!session.Timer1->isActive());
        QVERIFY(!session.ComPort1->Connected());
        QVERIFY(link.Connected());
        QCOMPARE(link.Port(), line->slavePath());
    }
};

} // namespace

class LoaderSessionTest : public QObject {
    Q_OBJECT
private slots:
    void timersAreSetUpIdle() {
        SessionFixture fx;
        QCOMPARE(fx.session.Timer1->interval(), 2000);
        QCOMPARE(fx.session.Timer2->interval(), 1000);
        QVERIFY(!fx.session.Timer1->isActive());
        QVERIFY(!fx.session.Timer2->isActive());
        QVERIFY(!fx.session.ComPort1->Connected());
    }

    // ---- Image files refused before anything is sent ----

    void refusedImageIsReportedAndSendsNothing_data() {
        QTest::addColumn<QString>("kind"); // "file", "missing", "folder" or "empty path"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("locksButtons");

        const QByteArray good = hexLine(blockBytes(0));
        QByteArray withG = good;
        withG[100] = 'G';
        QByteArray tooMany;
        for (int b = 0; b < 257; ++b)
            tooMany += hexLine(blockBytes(b)) + "\n";

        const QString left = QStringLiteral("Левый файл!!!");
        const QString format = QStringLiteral("Неверный формат файла!!!");
        const QString unreadable = QStringLiteral("Не возможно прочитать файл!!!");
        QTest::newRow("line of 535 digits") << "file" << good.left(535) + "\r\n" << left << true;
        QTest::newRow("line of 537 digits") << "file" << good + "A\r\n" << left << true;
        QTest::newRow("blank line at the end") << "file" << good + "\r\n\r\n" << left << true;
        QTest::newRow("a G among the digits") << "file" << withG + "\r\n" << format << true;
        QTest::newRow("good line, then a bad one")
            << "file" << good + "\n" + withG << format << true;
        QTest::newRow("257 lines")
            << "file" << tooMany << QStringLiteral("Слишком много строк в файле!!!") << true;
        QTest::newRow("empty file")
            << "file" << QByteArray() << QStringLiteral("Файл пуст!!!") << true;
        QTest::newRow("only a Ctrl-Z")
            << "file" << QByteArray("\x1A") << QStringLiteral("Файл пуст!!!") << true;
        QTest::newRow("no such file") << "missing" << QByteArray() << unreadable << true;
        QTest::newRow("a folder") << "folder" << QByteArray() << unreadable << true;
        // The path is checked before the controls are locked.
        QTest::newRow("empty path")
            << "empty path" << QByteArray() << QStringLiteral("Не указаны файлы!!!") << false;
    }
    void refusedImageIsReportedAndSendsNothing() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(bool, locksButtons);

        SessionFixture fx;
        // A previous loading of 3 blocks that got one block in before the
        // watchdog ended it.
        QCOMPARE(fx.flash(fx.image(3)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPMOKOW"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)));
        fx.endByWatchdog();
        fx.log.clear();
        fx.handOvers.clear();
        fx.brokenOffs.clear();
        QCOMPARE(fx.session.BlockCount, 3);
        QCOMPARE(fx.session.BlockIndex, 1);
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
        QCOMPARE(fx.session.BlockCount, 3);
        QCOMPARE(fx.session.BlockIndex, 1);
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(!fx.session.ComPort1->Connected());
        QVERIFY(fx.session.Timer1->isActive());
        QVERIFY(!fx.flashEnabled);
        QCOMPARE(fx.locked, locksButtons);
        QCOMPARE(fx.handOvers, QStringList()); // the line was never borrowed

        // The link stays connected: gate 2 still reaches the controller.
        QVERIFY(fx.link.Connected());
        fx.link.OpenGate2();
        COMPARE_SENT(fx, "AO2");

        fx.endByWatchdog();
        fx.verifyHandedBack();
        QCOMPARE(fx.log, QStringList()); // no loading was broken off
        QVERIFY(fx.brokenOffs.isEmpty());
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
    }

    void refusedImageIsEndedByTheRealWatchdog() {
        // Here the timers run their real course: the start repeat finds the
        // loader port closed and sends nothing, the watchdog unlocks.
        SessionFixture fx;
        const ImageReadResult result =
            fx.flash(fx.writeFile(QStringLiteral("short.txt"), hexLine(blockBytes(0)).left(535)));
        QCOMPARE(result, ImageReadResult::BadLength);
        QVERIFY(fx.session.Timer1->isActive());
        QVERIFY(fx.locked);
        QVERIFY(!fx.flashEnabled);

        QTRY_COMPARE_WITH_TIMEOUT(fx.ended, 1, 5000);
        fx.verifyHandedBack();
        QVERIFY(!fx.session.Timer2->isActive());
        QVERIFY(fx.errors.isEmpty());
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.log, QStringList());
    }

    void readErrorGivesTheSystemsReasonOnASecondLine() {
        SessionFixture fx;
        const QByteArray text = imageText(2);
        // The probe reads the first line byte by byte, 538 reads up to its LF;
        // the first read after it fails.
        fx.session.OpenImage = [&](const QString&) {
            return std::make_unique<FailingImage>(text, 539);
        };
        QString what;
        try {
            fx.flash(QStringLiteral("image.txt"));
        } catch (const std::runtime_error& e) {
            what = QString::fromUtf8(e.what());
        }
        QCOMPARE(what, QStringLiteral("Ошибка чтения файла!!!\nInput/output error"));
        QCOMPARE(fx.handOvers, QStringList()); // the line stays with the link
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.session.Timer1->isActive());

        // A failure within the first line is the probe's: "cannot read".
        fx.session.OpenImage = [&](const QString&) {
            return std::make_unique<FailingImage>(text, 5);
        };
        QCOMPARE(fx.flash(QStringLiteral("image.txt")), ImageReadResult::CannotRead);
    }

    // ---- The dialogue with the boot loader ----

    void wholeLoadingSendsEveryBlockExactly_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("firstLines");
        QTest::addColumn<QStringList>("lastLines");
        const QStringList eight = {"Loading is 12%", "Loading is 25%", "Loading is 38%",
                                   "Loading is 50%", "Loading is 62%", "Loading is 75%",
                                   "Loading is 88%", kFinished};
        QTest::newRow("1 block: no progress line")
            << 1 << QStringList{kFinished} << QStringList{kFinished};
        QTest::newRow("8 blocks") << 8 << eight << eight;
        QTest::newRow("200 blocks: 1 of 200 is 0 per cent, a half to even")
            << 200 << QStringList{"Loading is 0%", "Loading is 1%"}
            << QStringList{"Loading is 100%", kFinished};
        QTest::newRow("256 blocks: 255 of 256 is 100 per cent")
            << 256 << QStringList{"Loading is 0%", "Loading is 1%"}
            << QStringList{"Loading is 100%", kFinished};
    }
    void wholeLoadingSendsEveryBlockExactly() {
        QFETCH(int, blocks);
        QFETCH(QStringList, firstLines);
        QFETCH(QStringList, lastLines);

        SessionFixture fx;
        QCOMPARE(fx.flash(fx.image(blocks)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        fx.verifyLoading();
        QCOMPARE(fx.handOvers, QStringList{"release"});
        QCOMPARE(fx.session.BlockCount, blocks);

        QVERIFY(fx.answer("SPM"));
        QVERIFY(!fx.session.Timer2->isActive()); // "SPM" stops the start repeat
        QCOMPARE(fx.flashStates, (QList<bool>{false, false})); // at the press, and on "SPM"
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        for (int b = 0; b < blocks; ++b) {
            QVERIFY(fx.answer("OK"));
            COMPARE_SENT(fx, checkAndData(blockBytes(b)));
            QVERIFY(fx.answer("OW"));
            COMPARE_SENT(fx, b + 1 < blocks ? headFrame(blockBytes(b + 1)) : QByteArray("SPE"));
            QCOMPARE(fx.session.BlockIndex, b + 1);
            if (b == 0) {
                QCOMPARE(fx.colours, blocks > 1 ? QList<LabelColour>{LabelColour::Yellow}
                                                : QList<LabelColour>{});
                fx.verifyLoading();
            }
        }
        VERIFY_NOTHING_SENT(fx);

        QCOMPARE(fx.log.size(), blocks); // a progress line per block but the last, then the end
        QCOMPARE(fx.log.mid(0, firstLines.size()), firstLines);
        QCOMPARE(fx.log.mid(fx.log.size() - lastLines.size()), lastLines);
        QCOMPARE(fx.colours.size(), blocks - 1);
        QCOMPARE(fx.progress.size(), blocks);
        QCOMPARE(fx.progress.first(),
                 (Progress{1, blocks, LoaderDialogue::ProgressPercent(1, blocks)}));
        QCOMPARE(fx.progress.last(), (Progress{blocks, blocks, 100}));
        QCOMPARE(fx.finished, QList<int>{blocks});
        fx.verifyLoading(); // until the controller falls silent

        // A finished loading is not reported as broken off, however often the
        // watchdog fires.
        const QStringList log = fx.log;
        fx.endByWatchdog();
        fx.session.Timer1Timer();
        QCOMPARE(fx.log, log);
        QVERIFY(fx.brokenOffs.isEmpty());
        QVERIFY(!fx.colours.contains(LabelColour::Red)); // a finished loading keeps its colour
        fx.verifyHandedBack();
        QCOMPARE(fx.handOvers.mid(0, 2),
                 (QStringList{"release", "take back " + fx.line->slavePath()}));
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
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<int>>("counts"); // Count of each notification
        using Pieces = QList<QByteArray>;
        QTest::newRow("answer by answer")
            << Pieces{"SPM", "OK", "OW", "OK", "OW"} << QList<int>{3, 2, 2, 2, 2};
        QTest::newRow("byte by byte")
            << Pieces{"S", "P", "M", "O", "K", "O", "W", "O", "K", "O", "W"} << QList<int>(11, 1);
        QTest::newRow("answers split across pieces")
            << Pieces{"S", "PMO", "KOW", "O", "KOW"} << QList<int>{1, 3, 1, 3, 1, 3};
        // "SPM" leaves the handler; "OK" waits for the next notification.
        QTest::newRow("SPM and OK together")
            << Pieces{"SPMOK", "OW", "OKOW"} << QList<int>{5, 2, 2, 4};
        QTest::newRow("whole dialogue in one piece") << Pieces{"SPMOKOWOKOW"} << QList<int>{11, 8};
    }
    void answersInPiecesOrTogether() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, counts);

        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        for (const QByteArray& piece : pieces)
            QVERIFY2(fx.answer(piece), piece.constData());

        COMPARE_SENT(fx, headFrame(blockBytes(0)) + checkAndData(blockBytes(0)) +
                             headFrame(blockBytes(1)) + checkAndData(blockBytes(1)) + "SPE");
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.notifications, counts);
        QCOMPARE(fx.log, (QStringList{"Loading is 50%", kFinished}));
        QCOMPARE(fx.progress, (QList<Progress>{{1, 2, 50}, {2, 2, 100}}));
    }

    void appliedTurnsTheLabelGreenAndEmptiesTheBuffer_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("APL, then OK") << QList<QByteArray>{"APL", "OK"} << QList<int>{3, 2};
        // "APL" leaves the handler; the "OK" right behind it is read whole.
        QTest::newRow("APL and OK together") << QList<QByteArray>{"APLOK"} << QList<int>{5, 2};
    }
    void appliedTurnsTheLabelGreenAndEmptiesTheBuffer() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, counts);

        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        fx.notifications.clear();

        QVERIFY(fx.answer(pieces[0]));
        QCOMPARE(fx.colours, QList<LabelColour>{LabelColour::Green});
        if (pieces.size() > 1) {
            QCOMPARE(fx.rxBuffer(), QByteArray());
            QVERIFY(fx.answer(pieces[1]));
        }
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QCOMPARE(fx.rxBuffer(), QByteArray());
        QCOMPARE(fx.notifications, counts);
        VERIFY_NOTHING_SENT(fx);
        QVERIFY(fx.log.isEmpty());
        QCOMPARE(fx.colours, QList<LabelColour>{LabelColour::Green});
        // Progress turns it yellow again.
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));
        QCOMPARE(fx.colours, (QList<LabelColour>{LabelColour::Green, LabelColour::Yellow}));
    }

    void aplAndSpmInOnePieceStartTheLoading() {
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        fx.notifications.clear();
        QVERIFY(fx.answer("APLSPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QCOMPARE(fx.notifications, (QList<int>{6, 3}));
        QVERIFY(!fx.session.Timer2->isActive()); // "SPM" stopped the start repeat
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
        QVERIFY(fx.log.isEmpty());
    }

    void controllerComplaintIsLoggedAndNothingIsResent_data() {
        QTest::addColumn<QByteArray>("complaint");
        QTest::addColumn<bool>("afterData");
        QTest::addColumn<QString>("line");
        QTest::newRow("NC: head check wrong")
            << QByteArray("NC") << false << QStringLiteral("Wrong CRC Gamm!!");
        QTest::newRow("ND: data check wrong")
            << QByteArray("ND") << true << QStringLiteral("Wrong CRC DATA!!");
        QTest::newRow("NW: programming failed")
            << QByteArray("NW") << true << QStringLiteral("Error Programm Data!!");
    }
    void controllerComplaintIsLoggedAndNothingIsResent() {
        QFETCH(QByteArray, complaint);
        QFETCH(bool, afterData);
        QFETCH(QString, line);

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
        QCOMPARE(fx.log, QStringList{line});
        QCOMPARE(fx.rxBuffer(), QByteArray());

        fx.endByWatchdog();
        QCOMPARE(fx.log, (QStringList{line, brokenOffLine(0, 2)}));
        QCOMPARE(fx.brokenOffs, (QList<BrokenOff>{{0, 2, LoaderBreak::SilentBootLoader}}));
        QCOMPARE(fx.colours, QList<LabelColour>{LabelColour::Red});
        QVERIFY(fx.finished.isEmpty());
        fx.verifyHandedBack();
    }

    void noReadyAnswerRepeatsTheStartOnceAndGivesTheLineBack() {
        // Real timers: "ASP" at the press and 1000 ms later, the link back
        // 2000 ms after the press.
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(!fx.link.Connected());
        QCOMPARE(fx.line->readExactly(3, 3000), QByteArray("ASP"));
        QTRY_VERIFY_WITH_TIMEOUT(fx.link.Connected(), 5000);
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(fx.log, QStringList{brokenOffLine(0, 2)});
        QCOMPARE(fx.brokenOffs, (QList<BrokenOff>{{0, 2, LoaderBreak::SilentBootLoader}}));
        QCOMPARE(fx.ended, 1);
        fx.verifyHandedBack();
        QVERIFY(!fx.session.Timer2->isActive());
        QVERIFY(fx.errors.isEmpty());
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
    }

    void enablingARunningTimerDoesNotRestartIt() {
        // A second press while the timers of the first still run leaves their
        // course alone; a received character does restart the watchdog.
        SessionFixture fx;
        QCOMPARE(fx.flash(QString()), ImageReadResult::EmptyPath);
        QVERIFY(fx.session.Timer1->isActive());
        QVERIFY(fx.session.Timer2->isActive());
        QVERIFY(QTest::qWaitFor([&] { return fx.session.Timer2->remainingTime() < 800; }, 5000));
        QVERIFY(fx.session.Timer2->isActive());
        const int watchdogLeft = fx.session.Timer1->remainingTime();
        const int repeatLeft = fx.session.Timer2->remainingTime();
        QCOMPARE(fx.flash(QString()), ImageReadResult::EmptyPath);
        QVERIFY2(fx.session.Timer1->remainingTime() <= watchdogLeft,
                 qPrintable(QString::number(fx.session.Timer1->remainingTime())));
        QVERIFY2(fx.session.Timer2->remainingTime() <= repeatLeft,
                 qPrintable(QString::number(fx.session.Timer2->remainingTime())));
        QTRY_COMPARE_WITH_TIMEOUT(fx.ended, 1, 5000);

        // During a loading: the press starts the watchdog, the first answer
        // restarts it to its full interval.
        QCOMPARE(fx.flash(fx.image(2)), ImageReadResult::Ok);
        COMPARE_SENT(fx, "ASP");
        QVERIFY(QTest::qWaitFor([&] { return fx.session.Timer1->remainingTime() < 1500; }, 5000));
        const int beforeAnswer = fx.session.Timer1->remainingTime();
        QVERIFY(fx.answer("SPM"));
        QVERIFY2(fx.session.Timer1->remainingTime() > beforeAnswer,
                 qPrintable(QString::number(fx.session.Timer1->remainingTime())));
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
            fx.session.Flash(fx.image(2), other.slavePath());
        } catch (const EComPort& e) {
            thrown = true;
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(
                         QStringLiteral("Unable to open com port (win error code: ")),
                     e.what());
        }
        QVERIFY(thrown);
        QVERIFY(!fx.session.ComPort1->Connected());
        QVERIFY(!fx.link.Connected()); // already released for the loading
        QCOMPARE(fx.handOvers, QStringList{"release"});
        VERIFY_NOTHING_SENT(fx);
        QCOMPARE(other.readAvailable(), QByteArray());
        QVERIFY(fx.locked);
        QVERIFY(!fx.flashEnabled);

        holder.Close();
        fx.endByWatchdog();
        QVERIFY(!fx.locked);
        QVERIFY(fx.flashEnabled);
        QVERIFY(fx.link.Connected());
        QCOMPARE(fx.link.Port(), other.slavePath());
        QCOMPARE(fx.log, QStringList()); // no loading had begun
        QVERIFY(fx.brokenOffs.isEmpty());
        QVERIFY(fx.colours.isEmpty());
        fx.link.SingleEntry();
        QCOMPARE(other.readExactly(3), QByteArray("A20"));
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
        QVERIFY(!fx.flashEnabled);
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, "SPE");
        fx.verifyLoading(); // until the controller falls silent
        QCOMPARE(fx.ended, 0);

        fx.endByWatchdog();
        fx.verifyHandedBack();
        QCOMPARE(fx.ended, 1);
        QCOMPARE(fx.handOvers, (QStringList{"release", "take back " + fx.line->slavePath()}));
        fx.link.SingleEntry();
        COMPARE_SENT(fx, "A20");
        fx.link.CloseGate2();
        COMPARE_SENT(fx, "AZ2");
    }

    void brokenOffLoadingIsLoggedOnce() {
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
        fx.session.Timer1Timer();
        QCOMPARE(fx.log, (QStringList{"Loading is 12%", "Loading is 25%", "Loading is 38%",
                                      brokenOffLine(3, 8)}));
        QCOMPARE(fx.brokenOffs, (QList<BrokenOff>{{3, 8, LoaderBreak::SilentBootLoader}}));
        QCOMPARE(fx.progress, (QList<Progress>{{1, 8, 12}, {2, 8, 25}, {3, 8, 38}}));
        // Red once, after the progress's yellow: it no longer looks under way.
        QCOMPARE(fx.colours, (QList<LabelColour>{LabelColour::Yellow, LabelColour::Yellow,
                                                 LabelColour::Yellow, LabelColour::Red}));
        QVERIFY(fx.finished.isEmpty());
        fx.verifyHandedBack();
    }

    void lineDroppedMidLoading() {
        SessionFixture fx;
        const QString name = fx.line->slavePath();
        fx.flash(fx.image(8));
        COMPARE_SENT(fx, "ASP");
        QVERIFY(fx.answer("SPM"));
        COMPARE_SENT(fx, headFrame(blockBytes(0)));
        QVERIFY(fx.answer("OK"));
        COMPARE_SENT(fx, checkAndData(blockBytes(0)));
        QVERIFY(fx.answer("OW"));
        COMPARE_SENT(fx, headFrame(blockBytes(1)));
        const int notificationsBefore = fx.notifications.size();

        fx.line->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return fx.log.size() >= 2; }, 3000));
        QTest::qWait(200);
        // Said once; the loader port is closed and is not notified over and over.
        QCOMPARE(fx.log, (QStringList{"Loading is 12%", QStringLiteral("Порт %1 отключен").arg(name)}));
        QCOMPARE(fx.notifications.size(), notificationsBefore);
        QVERIFY(!fx.session.ComPort1->Connected());
        QVERIFY(fx.session.Timer1->isActive()); // the watchdog still ends the loading
        QVERIFY(fx.errors.isEmpty());

        // The link cannot reopen on a dropped line: the hand-back's failure
        // leaves the watchdog's handler, after the controls are unlocked.
        bool thrown = false;
        try {
            fx.endByWatchdog();
        } catch (const EComPort&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(fx.log.mid(2), QStringList{brokenOffLine(1, 8)});
        QCOMPARE(fx.brokenOffs, (QList<BrokenOff>{{1, 8, LoaderBreak::LineLost}}));
        QCOMPARE(fx.colours.last(), LabelColour::Red);
        QVERIFY(!fx.link.Connected());
        QVERIFY(!fx.locked);
        QVERIFY(fx.flashEnabled);
        QCOMPARE(fx.ended, 0);
    }

    void failureInTheRealWatchdogGoesToTheExceptionHandler() {
        // The line goes while loading; when the real watchdog fires, the link
        // cannot reopen, and that failure reaches HandleException, not the
        // event loop.
        SessionFixture fx;
        fx.flash(fx.image(2));
        COMPARE_SENT(fx, "ASP");
        fx.line->closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(fx.errors.size(), 1, 6000);
        QVERIFY2(fx.errors[0].startsWith(QStringLiteral("Unable to open com port")),
                 qPrintable(fx.errors[0]));
        QCOMPARE(fx.brokenOffs, (QList<BrokenOff>{{0, 2, LoaderBreak::LineLost}}));
        QVERIFY(!fx.session.Timer1->isActive());
        QVERIFY(!fx.locked);
    }
};

QTEST_GUILESS_MAIN(LoaderSessionTest)

#include "tst_loader_session.moc"
