// LinkSession over a pseudo-terminal, the test playing the controller: the
// opening's typed reason, the one stream of events, each question with its
// typed answer (answered, silent, line lost, line stalled), the reopening of
// a port that went away, and the card's grant after the card's event.
#include "link_event_names.h"
#include "link_session.h"
#include "pty_peer.h"
#include "card_bytes.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The stream in words: "ControlSend 18", "LineOpened /dev/pts/3", ...
QString eventWords(const SessionEvent& e) {
    if (const auto* report = std::get_if<LinkEvent>(&e)) {
        const int value = eventValue(*report);
        return value < 0 ? QString::fromLatin1(eventName(*report))
                         : QStringLiteral("%1 %2").arg(QLatin1String(eventName(*report))).arg(value);
    }
    if (const auto* x = std::get_if<LineOpened>(&e)) return QStringLiteral("LineOpened ") + x->port;
    if (const auto* x = std::get_if<LineLost>(&e)) return QStringLiteral("LineLost ") + x->port;
    if (const auto* x = std::get_if<LineBack>(&e)) return QStringLiteral("LineBack ") + x->port;
    if (const auto* x = std::get_if<WriteStalled>(&e)) return QStringLiteral("WriteStalled ") + x->port;
    return {};
}

QString words(const char* name, int value) { return QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value); }

struct SessionOnPty {
    SessionOnPty() {
        QObject::connect(&session, &LinkSession::sessionEvent, [this](const SessionEvent& e) {
            events << eventWords(e);
            // What stood on the line towards the controller as the event was told.
            onLineAtEvent << peer->readAvailable();
        });
        QObject::connect(&session, &LinkSession::answered, [this](const LinkAnswer& a) { answers.push_back(a); });
    }
    void open() { QVERIFY(!session.Open(peer->slavePath())); }
    bool waitForAnswer(int ms = 3000) {
        return QTest::qWaitFor([&] { return !answers.empty(); }, ms);
    }

    std::unique_ptr<PtyPeer> peer = std::make_unique<PtyPeer>();
    LinkSession session;
    QStringList events;
    QList<QByteArray> onLineAtEvent;
    std::vector<LinkAnswer> answers;
};

} // namespace

class TestLinkSession : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheDirectionItWasGiven() {
        for (TInversStatus invers : {isInvers, isNotInvers}) {
            LinkSession session(invers);
            QCOMPARE(session.Link().Invers(), invers);
        }
    }

    void openingTellsTheLineAndAFailureItsKind() {
        SessionOnPty f;
        f.open();
        QVERIFY(f.session.Connected());
        QCOMPARE(f.events, QStringList{QStringLiteral("LineOpened ") + f.peer->slavePath()});

        QTemporaryDir dir;
        LinkSession other;
        const auto missing = other.Open(dir.filePath(QStringLiteral("no-such-port")));
        QVERIFY(missing);
        QCOMPARE(missing->reason, EComPort::Reason::NoSuchDevice);
        QVERIFY(!missing->explanation.isEmpty());
        const auto folder = other.Open(dir.path());
        QVERIFY(folder);
        QCOMPARE(folder->reason, EComPort::Reason::NotSerialPort);
    }

    void questionIsAnsweredByItsReport_data() {
        QTest::addColumn<int>("question");
        QTest::addColumn<QByteArray>("onWire");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("stream");
        QTest::addColumn<QString>("answer");
        // Reports on the way that are not the answer go to the stream only.
        QTest::newRow("presence") << int(LinkQuestion::Presence) << QByteArray("TUR") << QByteArray("PXD2NIKET")
                                  << QStringList{words("ControlSend", ssProxodIn), words("ControlTurniket", tsOk)}
                                  << words("ControlTurniket", tsOk);
        QTest::newRow("version") << int(LinkQuestion::Version) << QByteArray("AVR") << QByteArray("MOD4V123")
                                 << QStringList{words("ControlSend", ssMod4), "ControlVersion"} << "ControlVersion";
        QTest::newRow("mode, a gate report first") << int(LinkQuestion::Mode) << QByteArray("ARM")
                                                   << QByteArray("OPEGMOD4")
                                                   << QStringList{words("ControlSend", ssGerOn), words("ControlSend", ssMod4)}
                                                   << words("ControlSend", ssMod4);
        QTest::newRow("key write") << int(LinkQuestion::KeyWrite)
                                   << (QByteArray("\x41\x11\x40KM", 5) + QByteArray(12, '\x07'))
                                   << QByteArray("OPE1OKOK1OKOK2")
                                   << QStringList{words("ControlProxod", osProxodOutOk), words("ControlProxod", osKeyMFOk)}
                                   << words("ControlProxod", osKeyMFOk);
    }
    void questionIsAnsweredByItsReport() {
        QFETCH(int, question);
        QFETCH(QByteArray, onWire);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, stream);
        QFETCH(QString, answer);
        SessionOnPty f;
        f.open();
        f.events.clear();
        const std::array<std::uint8_t, 12> key{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        if (LinkQuestion(question) == LinkQuestion::KeyWrite)
            f.session.AskKeyWrite(key, 2000);
        else
            f.session.Ask(LinkQuestion(question), 2000);
        QVERIFY(f.session.Asking());
        QCOMPARE(f.peer->readExactly(int(onWire.size())), onWire);
        QVERIFY(f.peer->write(reply));
        QVERIFY(f.waitForAnswer());
        QCOMPARE(f.answers.size(), size_t(1));
        QCOMPARE(int(f.answers[0].question), question);
        QCOMPARE(f.answers[0].kind, AnswerKind::Answered);
        QCOMPARE(eventWords(f.answers[0].report), answer);
        QCOMPARE(f.events, stream);
        QVERIFY(!f.session.Asking());
        if (auto* v = std::get_if<ControlVersion>(&f.answers[0].report)) QCOMPARE(v->Ver, std::string("123"));
    }

    // The controller says nothing: the question's own time-out, or for the
    // presence poll the link's poll timer, ends it as silent, once.
    void silenceIsToldOnce_data() {
        QTest::addColumn<int>("question");
        QTest::newRow("presence") << int(LinkQuestion::Presence);
        QTest::newRow("version") << int(LinkQuestion::Version);
        QTest::newRow("mode") << int(LinkQuestion::Mode);
    }
    void silenceIsToldOnce() {
        QFETCH(int, question);
        SessionOnPty f;
        f.open();
        f.session.Ask(LinkQuestion(question), 50);
        QVERIFY(f.waitForAnswer());
        QCOMPARE(f.answers[0].kind, AnswerKind::Silent);
        QVERIFY(!f.session.AskTimer()->isActive());
        // A late answer is a report, not a second answer.
        QVERIFY(f.peer->write("NIKETV123MOD4"));
        QVERIFY(QTest::qWaitFor([&] { return f.events.size() >= 4; }, 3000));
        QCOMPARE(f.answers.size(), size_t(1));
    }

    // The line does not take the question: the answer says so from the event
    // loop, never inside Ask, and the stream tells the stalled write.
    void stalledLineIsAnsweredAsStalled() {
        SessionOnPty f;
        f.open();
        QVERIFY(f.peer->fillLineTowardsPeer());
        f.events.clear();
        f.session.Ask(LinkQuestion::Version, 2000);
        QVERIFY(f.answers.empty());
        QVERIFY(f.waitForAnswer());
        QCOMPARE(f.answers[0].kind, AnswerKind::LineStalled);
        QCOMPARE(f.events, QStringList{QStringLiteral("WriteStalled ") + f.peer->slavePath()});
        QVERIFY(!f.session.AskTimer()->isActive());
    }

    void lostLineEndsTheQuestion() {
        SessionOnPty f;
        f.open();
        f.session.Ask(LinkQuestion::Version, 60000);
        QCOMPARE(f.peer->readExactly(3), QByteArray("AVR"));
        f.peer->closeMaster();
        QVERIFY(f.waitForAnswer());
        QCOMPARE(f.answers[0].kind, AnswerKind::LineLost);
        QVERIFY(f.events.contains(QStringLiteral("LineLost ") + f.peer->slavePath()));
        QVERIFY(!f.session.Connected());
        QVERIFY(!f.session.Reopening()); // no reopen policy

        // Asked on a closed line: lost at once, nothing written.
        f.answers.clear();
        f.session.Ask(LinkQuestion::Mode, 60000);
        QVERIFY(f.answers.empty());
        QVERIFY(f.waitForAnswer());
        QCOMPARE(f.answers[0].kind, AnswerKind::LineLost);
    }

    void closingDropsTheQuestion() {
        SessionOnPty f;
        f.open();
        f.session.Ask(LinkQuestion::Version, 20);
        f.session.Close();
        QTest::qWait(100);
        QVERIFY(f.answers.empty());
        QVERIFY(!f.session.Asking());
    }

    // With a reopen policy the port is sought where the policy says, until
    // it opens: the stream tells the loss, the opening and the return.
    void reopenPolicyBringsTheLineBack() {
        SessionOnPty f;
        auto second = std::make_unique<PtyPeer>();
        bool present = false;
        const QString secondPath = second->slavePath();
        f.session.SetReopen({10, [&]() -> std::optional<QString> {
                                 if (!present) return std::nullopt;
                                 return secondPath;
                             }});
        f.open();
        f.events.clear();
        f.peer->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return f.session.Reopening(); }, 3000));
        QTest::qWait(50); // tried while not there: nothing to tell
        QCOMPARE(f.events, QStringList{QStringLiteral("LineLost ") + f.peer->slavePath()});
        present = true;
        QVERIFY(QTest::qWaitFor([&] { return f.session.Connected(); }, 3000));
        QCOMPARE(f.events, (QStringList{QStringLiteral("LineLost ") + f.peer->slavePath(),
                                        QStringLiteral("LineOpened ") + secondPath,
                                        QStringLiteral("LineBack ") + secondPath}));
        QVERIFY(!f.session.Reopening());
        QCOMPARE(f.session.Port(), secondPath);
        // The link talks on the new line.
        f.session.Ask(LinkQuestion::Version, 2000);
        QCOMPARE(second->readExactly(3), QByteArray("AVR"));
    }

    // A network line opens without blocking: the outcome is told once, from
    // the event loop, with the failure Open gives, in the same words.
    void asyncOpeningIsToldOnce_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("opened") << true;
        QTest::newRow("refused") << false;
    }
    void asyncOpeningIsToldOnce() {
        QFETCH(bool, listening);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        if (!listening) server.close();
        LinkSession session;
        QList<LinkOpenOutcome> ends;
        QStringList events;
        connect(&session, &LinkSession::openEnded, this, [&ends](const LinkOpenOutcome& o) { ends << o; });
        connect(&session, &LinkSession::sessionEvent, this, [&events](const SessionEvent& e) { events << eventWords(e); });
        QVERIFY(!session.OpenAsync(name));
        QVERIFY(session.Opening() && !session.Connected());
        QVERIFY(ends.isEmpty() && events.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !ends.isEmpty(); }, 5000));
        QTest::qWait(50);
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().port, name);
        QVERIFY(!session.Opening());
        if (listening) {
            QVERIFY(!ends.first().failure);
            QVERIFY(session.Connected());
            QCOMPARE(events, QStringList{QStringLiteral("LineOpened ") + name});
            return;
        }
        QVERIFY(ends.first().failure);
        QCOMPARE(ends.first().failure->reason, EComPort::Reason::Refused);
        QVERIFY(events.isEmpty() && !session.Connected());
        LinkSession blocking;
        const auto failure = blocking.Open(name);
        QVERIFY(failure);
        QCOMPARE(ends.first().failure->explanation, failure->explanation);
    }

    // A local port's opening ends within the call, as Open's does.
    void localPortOpensWithinTheCall() {
        SessionOnPty f;
        QSignalSpy ends(&f.session, &LinkSession::openEnded);
        const auto done = f.session.OpenAsync(f.peer->slavePath());
        QVERIFY(done && !done->failure);
        QVERIFY(f.session.Connected() && !f.session.Opening());
        QCOMPARE(f.events, QStringList{QStringLiteral("LineOpened ") + f.peer->slavePath()});

        QTemporaryDir dir;
        LinkSession other;
        const auto missing = other.OpenAsync(dir.filePath(QStringLiteral("no-such-port")));
        QVERIFY(missing && missing->failure);
        QCOMPARE(missing->failure->reason, EComPort::Reason::NoSuchDevice);
        QTest::qWait(20);
        QCOMPARE(ends.count(), 0);
    }

    // Close() while the server has not answered the RFC 2217 opening: the
    // connection goes, and no outcome is told.
    void closeDuringTheOpeningTellsNothing() {
        QTcpServer server; // the system takes the connection; nobody answers
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        LinkSession session;
        QSignalSpy ends(&session, &LinkSession::openEnded);
        QSignalSpy events(&session, &LinkSession::sessionEvent);
        QVERIFY(!session.OpenAsync(name));
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        session.Close();
        QVERIFY(!session.Opening() && !session.Connected());
        QVERIFY(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QTest::qWait(100);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(events.count(), 0);
    }

    // The reopen policy's attempts do not pile up on a network line that is
    // slow to answer: while one opening runs, the next attempt starts none;
    // when it opens, the stream tells the return, and no openEnded.
    void reopeningWaitsForTheOpeningUnderWay() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        LinkSession session;
        int located = 0;
        session.SetReopen({10, [&]() -> std::optional<QString> {
                               ++located;
                               return name;
                           }});
        QStringList events;
        connect(&session, &LinkSession::sessionEvent, this, [&events](const SessionEvent& e) { events << eventWords(e); });
        QSignalSpy ends(&session, &LinkSession::openEnded);
        session.TryReopen();
        QVERIFY(session.Opening());
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        session.TryReopen();
        session.TryReopen();
        QTest::qWait(50);
        QCOMPARE(located, 1);
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(session.Opening());
        // The server takes the option and the settings as asked.
        peer->write(QByteArray("\xff\xfd\x2c"
                               "\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0"
                               "\xff\xfa\x2c\x66\x08\xff\xf0"
                               "\xff\xfa\x2c\x67\x01\xff\xf0"
                               "\xff\xfa\x2c\x68\x01\xff\xf0",
                               34));
        QVERIFY(QTest::qWaitFor([&] { return session.Connected(); }, 5000));
        QCOMPARE(events, (QStringList{QStringLiteral("LineOpened ") + name, QStringLiteral("LineBack ") + name}));
        QCOMPARE(ends.count(), 0);
    }

    // The grant leaves after the card's event was told, and only when asked
    // for; "erase marks" when the owner says so at the card.
    void cardsAreAnsweredWhenAskedFor_data() {
        QTest::addColumn<int>("answering"); // 0 off, 1 grant, 2 grant with marks erased
        QTest::addColumn<QByteArray>("grant");
        QTest::newRow("off") << 0 << QByteArray();
        QTest::newRow("grant") << 1 << QByteArray("A15");
        QTest::newRow("erase marks") << 2 << QByteArray("SAV");
    }
    void cardsAreAnsweredWhenAskedFor() {
        QFETCH(int, answering);
        QFETCH(QByteArray, grant);
        SessionOnPty f;
        if (answering) f.session.AnswerCards(true, [answering] { return answering == 2; });
        f.open();
        f.events.clear();
        f.onLineAtEvent.clear();
        QVERIFY(f.peer->write(CardDialogueBytes('1', 7, 1234)));
        QVERIFY(QTest::qWaitFor([&] { return !f.events.isEmpty(); }, 3000));
        QCOMPARE(f.events.size(), 1);
        QVERIFY(f.events[0].startsWith(QLatin1String("CardData")));
        QCOMPARE(f.onLineAtEvent[0], QByteArray());
        QTest::qWait(50);
        QCOMPARE(f.peer->readAvailable(), grant);
    }
};

QTEST_GUILESS_MAIN(TestLinkSession)
#include "tst_link_session.moc"
