// What turnstile-cli reports for a port is decided from typed values: the
// loader session's outcome and the serial layer's failure. The console's log
// texts only fill the human "reason": a row per cause shows the stable code
// and exit code, whatever words the loader's events carry.
#include "flash_result.h"
#include "result_codes.h"
#include "loader_texts.h"
#include "report_lines.h"

#include <QTest>

// These declarations let the outcome, result and port reason types serve as QTest data columns and
// be fetched with QFETCH.
Q_DECLARE_METATYPE(LoaderOutcome)
Q_DECLARE_METATYPE(FlashResult)
Q_DECLARE_METATYPE(EComPort::Reason)

namespace {

// A broken-off session with 2 of 6 blocks confirmed; these numbers match the text in `cut`, which
// every broken-off reason ends with.
LoaderOutcome BrokenOff(LoaderCause cause, LoaderRefusal refusal = LoaderRefusal::None) {
    return {LoaderOutcome::Kind::BrokenOff, 2, 6, cause, refusal};
}

// Exactly size() bytes of ResultCode's text are taken as Latin-1, with no reliance on a
// terminating zero.
QString Code(FlashResult r) { return QString::fromLatin1(ResultCode(r).data(), qsizetype(ResultCode(r).size())); }

} // namespace

class CliFlashResultTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<LoaderOutcome>("outcome");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason"); // empty: none
        const QString cut = QStringLiteral("Загрузка прервана: подтверждено блоков 2 из 6");
        // The refusal words come from LoaderLogLine itself, so the expected reason follows the
        // loader's own text instead of a copy of it.
        const auto line = [](LoaderEventKind kind) {
            return QString::fromStdString(LoaderLogLine(LoaderEvent{kind}));
        };
        QTest::newRow("finished") << LoaderOutcome{LoaderOutcome::Kind::Finished, 6, 6} << "ok" << 0
                                  << QString();
        // Only the never-answered case puts the turnstile's no-answer line before the cut text; it
        // exits 5, while a boot loader that stopped later exits 1.
        QTest::newRow("never answered")
            << BrokenOff(LoaderCause::BootLoaderSilent) << "boot_loader_silent" << 5
            << TurniketLine(tsNot) + QStringLiteral("; ") + cut;
        QTest::newRow("answered, then silent")
            << BrokenOff(LoaderCause::BootLoaderStopped) << "boot_loader_stopped" << 1 << cut;
        QTest::newRow("head refused")
            << BrokenOff(LoaderCause::BlockRefused, LoaderRefusal::Head) << "block_refused" << 1
            << line(LoaderEventKind::HeadRefused) + QStringLiteral("; ") + cut;
        QTest::newRow("data refused")
            << BrokenOff(LoaderCause::BlockRefused, LoaderRefusal::Data) << "block_refused" << 1
            << line(LoaderEventKind::DataRefused) + QStringLiteral("; ") + cut;
        QTest::newRow("write refused")
            << BrokenOff(LoaderCause::BlockRefused, LoaderRefusal::Write) << "block_refused" << 1
            << line(LoaderEventKind::WriteRefused) + QStringLiteral("; ") + cut;
        // The port name passed to BrokenOffReason below (COM7) appears in the line-lost text.
        QTest::newRow("line lost") << BrokenOff(LoaderCause::LineLost) << "line_lost" << 6
                                   << QStringLiteral("Порт COM7 отключен; ") + cut;
        QTest::newRow("line stalled") << BrokenOff(LoaderCause::LineStalled) << "line_stalled" << 7
                                      << QStringLiteral("the line does not take output; ") + cut;
        QTest::newRow("interrupted") << BrokenOff(LoaderCause::Interrupted) << "interrupted" << 130
                                     << cut;
        // A session that never started has no reason text at all: an empty string, not the cut
        // text.
        QTest::newRow("no image")
            << LoaderOutcome{LoaderOutcome::Kind::NotStarted, 0, 0, LoaderCause::NoImage}
            << "image_refused" << 4 << QString();
    }
    void outcomes() {
        QFETCH(LoaderOutcome, outcome);
        QFETCH(QString, code);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const FlashResult result = ResultOf(outcome);
        QCOMPARE(Code(result), code);
        QCOMPARE(int(ExitCodeOf(result)), exitCode);
        // The same outcome drives the stable code, the exit code and the human reason, so all
        // three are checked from one row.
        QCOMPARE(BrokenOffReason(outcome, QStringLiteral("COM7")), reason);
    }

    void openFailures_data() {
        QTest::addColumn<EComPort::Reason>("why");
        QTest::addColumn<QString>("code");
        using R = EComPort::Reason;
        QTest::newRow("busy") << R::Busy << "port_busy";
        QTest::newRow("no access") << R::AccessDenied << "no_access";
        QTest::newRow("no such device") << R::NoSuchDevice << "port_missing";
        QTest::newRow("blanks around the name") << R::UntrimmedName << "port_missing";
        QTest::newRow("a folder") << R::NotSerialPort << "not_a_port";
        QTest::newRow("a name too long") << R::NameTooLong << "port_missing";
        QTest::newRow("no name") << R::NoName << "port_missing";
        QTest::newRow("a setting refused") << R::Setting << "port_failed";
        QTest::newRow("a write failed") << R::Io << "line_stalled";
    }
    void openFailures() {
        QFETCH(EComPort::Reason, why);
        QFETCH(QString, code);
        // Only `why` varies between rows; the message text stays the same, so the mapping to a
        // code cannot depend on the words.
        const FlashResult result = ResultOfOpenFailure(EComPort("Unable to open com port", 2, why));
        QCOMPARE(Code(result), code);
        // Every failure to open exits 3, except an I/O failure, which counts as a stalled line and
        // exits 7.
        QCOMPARE(int(ExitCodeOf(result)), code == "line_stalled" ? 7 : 3);
    }

    // flash and the questions (poll, version, mode, key, watch) give a port
    // that would not open the same code, whatever the reason; only flash's
    // failed "ASP" after the opening is a stalled line.
    void openFailureCodesAgreeAcrossCommands() {
        using R = EComPort::Reason;
        // The list includes network-side reasons, which the table above does not cover; here the
        // Reason overload of ResultOfOpenFailure is used.
        for (R why : {R::NoSuchDevice, R::AccessDenied, R::Busy, R::NoName, R::UntrimmedName, R::NotSerialPort,
                      R::NameTooLong, R::Setting, R::Other, R::BadNetworkName, R::HostNotFound, R::Refused,
                      R::NoRoute, R::TimedOut, R::TlsRefused, R::ServerBusy, R::NotComPortServer}) {
            const QString flash = Code(ResultOfOpenFailure(why));
            // The code the other commands give for a failed opening must equal flash's for every
            // listed reason.
            QCOMPARE(QString::fromLatin1(PortOpenResultCode(why)), flash);
        }
    }

    void everyCodeIsDistinct() {
        // Scripts branch on them: no two results may share a code.
        QStringList codes;
        // This walks every value from Ok to Last by number, so the loop only covers every result
        // if the enum values run without gaps.
        for (int r = int(FlashResult::Ok); r <= int(FlashResult::Last); ++r)
            codes << Code(FlashResult(r));
        // removeDuplicates() returns how many entries it dropped; any shared code makes it
        // non-zero.
        QCOMPARE(codes.removeDuplicates(), qsizetype(0));
        // "failed" is never a result code; the record schema also refuses it as a unit result.
        QVERIFY(!codes.contains(QStringLiteral("failed")));
    }
};

QTEST_GUILESS_MAIN(CliFlashResultTest)
#include "tst_cli_flash_result.moc"
