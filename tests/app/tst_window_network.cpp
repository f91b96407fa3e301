// The real window against a controller behind the real ser2net on 127.0.0.1:
// the chooser takes a network name as typed, the buttons are answered over
// raw TCP and RFC 2217, a key is not written over a line without TLS, and a
// device server that dies is a lost port in the pane.
#include "comport_texts.h"
#include "console_texts.h"
#include "ser2net_site.h"
#include "window_fixture.h"

#include <QScopeGuard>
#include <QTest>

using cli_test::Ser2netSite;

namespace {
constexpr int kPatienceMs = 10'000;

// Until the opening ends, in the connected look or with a box.
bool waitForOpening(WindowFixture& fx) {
    return QTest::qWaitFor([&] { return fx.form->Turniket1->Connected() || !fx.messages.isEmpty(); }, kPatienceMs) &&
           fx.form->Turniket1->Connected() && fx.form->ClosPortBut->isVisibleTo(fx.form.get());
}

bool waitForLog(WindowFixture& fx, const QString& line) {
    return QTest::qWaitFor([&] { return fx.form->LogLines().contains(line); }, kPatienceMs);
}
QString logText(WindowFixture& fx) { return QStringLiteral("log:\n") + fx.form->LogLines().join('\n'); }
} // namespace

class WindowNetworkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!QFileInfo::exists(QStringLiteral(SER2NET_PATH))) QSKIP("ser2net is not installed");
    }

    // Over TLS the server's certificate is the one pinned in the settings.
    void buttonsAnsweredOverTheNetwork_data() {
        QTest::addColumn<int>("form");
        QTest::newRow("raw TCP") << int(Ser2netSite::Raw);
        QTest::newRow("RFC 2217") << int(Ser2netSite::Rfc2217);
        QTest::newRow("raw TCP over TLS") << int(Ser2netSite::Tls);
        QTest::newRow("RFC 2217 over TLS") << int(Ser2netSite::Rfc2217Tls);
    }
    void buttonsAnsweredOverTheNetwork() {
        QFETCH(int, form);
        Ser2netSite site;
        QVERIFY(site.start({"--controller-version", "4.2", "--mode", "5"}));
        const QString url = site.url(Ser2netSite::Form(form));
        const auto settings = qScopeGuard([] { qunsetenv("TURNSTILE_CONSOLE_SETTINGS"); });
        if (form == Ser2netSite::Tls || form == Ser2netSite::Rfc2217Tls)
            qputenv("TURNSTILE_CONSOLE_SETTINGS", QFile::encodeName(site.settings("pin_sha256=" + site.pin())));
        WindowFixture fx;
        fx.form->ComboBox1->setEditText(url);
        fx.form->Button2->click();
        // The line connects while the window stays live.
        QVERIFY2(waitForOpening(fx), qPrintable(fx.messages.value(0).detail));
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).text));
        fx.form->Button13->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("Турникет присутствует :)")), qPrintable(logText(fx)));
        fx.form->Button12->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("Версия турникета: 4.2")), qPrintable(logText(fx)));
        fx.form->Button17->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("MOD5 Турникет c MIFARE  и интерфейс WIEGAND")), qPrintable(logText(fx)));
        QCOMPARE(site.sim.received(), (QStringList{"TUR", "AVR", "ARM"}));

        // The server dies: the port is lost, as a pulled adapter is.
        site.killServer();
        QVERIFY2(waitForLog(fx, QStringLiteral("Порт %1 отключен").arg(url)), qPrintable(logText(fx)));
        QVERIFY(fx.errors.isEmpty());
    }

    // A user or password typed with a network name is refused and never
    // shown back, neither in the box nor in the session file's record.
    void credentialsNeverShown() {
        WindowFixture fx;
        fx.form->ComboBox1->setEditText(QStringLiteral("tcp://op:hunter2@127.0.0.1:1"));
        fx.form->Button2->click();
        QCOMPARE(fx.messages.size(), 1);
        const QString shown = fx.messages.first().text + fx.messages.first().detail;
        QVERIFY2(!shown.contains(QLatin1String("hunter2")) && shown.contains(QLatin1String("tcp://***@127.0.0.1:1")),
                 qPrintable(shown));
        const QString record = PortRecordText(PortRecordKind::NotOpened, QStringLiteral("tcp://op:hunter2@127.0.0.1:1"), {});
        QVERIFY2(!record.contains(QLatin1String("hunter2")), qPrintable(record));
        QVERIFY(!fx.form->Turniket1->Connected());
    }

    // A certificate other than the one pinned: the box says TLS refused it,
    // and the chooser is free again.
    void wrongPinRefused() {
        Ser2netSite site;
        QVERIFY(site.start());
        const auto settings = qScopeGuard([] { qunsetenv("TURNSTILE_CONSOLE_SETTINGS"); });
        qputenv("TURNSTILE_CONSOLE_SETTINGS", QFile::encodeName(site.settings("pin_sha256=" + QString(64, '0'))));
        WindowFixture fx;
        fx.form->ComboBox1->setEditText(site.url(Ser2netSite::Tls));
        fx.form->Button2->click();
        QVERIFY(QTest::qWaitFor([&] { return !fx.messages.isEmpty(); }, kPatienceMs));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages.first().text, CannotOpenPortText());
        QVERIFY2(fx.messages.first().detail.contains(QLatin1String("not the one pinned")),
                 qPrintable(fx.messages.first().detail));
        QVERIFY(!fx.form->Turniket1->Connected());
        QVERIFY(fx.form->ComboBox1->isEnabled() && fx.form->Button2->isEnabled());
    }

    void keyRefusedOverRawTcp() {
        Ser2netSite site;
        QVERIFY(site.start());
        qputenv("TURNSTILE_CONSOLE_SETTINGS", QFile::encodeName(site.settings(QString())));
        WindowFixture fx;
        fx.keyFile = QStringLiteral(DEMO_DIR "/demo.key");
        fx.form->Button14->click(); // "Загрузить ключ"
        fx.form->ComboBox1->setEditText(site.url(Ser2netSite::Raw));
        fx.form->Button2->click();
        QVERIFY(waitForOpening(fx));
        fx.form->Button9->click(); // "Прошить ключи"
        const QString refused = QStringLiteral("Ключ не записан: порт %1 без шифрования, ключ прошёл бы по сети открытым")
                                    .arg(site.url(Ser2netSite::Raw));
        QVERIFY2(waitForLog(fx, refused), qPrintable(logText(fx)));
        // Nothing went: a poll afterwards is the first thing the controller took.
        fx.form->Button13->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("Турникет присутствует :)")), qPrintable(logText(fx)));
        QCOMPARE(site.sim.received(), QStringList{"TUR"});
        qunsetenv("TURNSTILE_CONSOLE_SETTINGS");
    }
};

QTEST_MAIN(WindowNetworkTest)
#include "tst_window_network.moc"
