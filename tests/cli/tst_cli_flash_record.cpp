// The record of a flash --json run, built from typed outcomes: its fields,
// the null rules, the image's digest, the time format, and the order of the
// exit codes when several ports end differently. Every record built here is
// checked against the schema file that ships with the program.
#include "exit_codes.h"
#include "image_file.h"
#include "flash_record.h"
#include "flash_result.h"
#include "schema_check.h"
#include "evidence_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(ExitCode)

namespace {

FlashOutcome Outcome(const QString& port, FlashResult result, int confirmed, int blocks, double seconds,
                     const QString& reason = {}, const QString& version = {}) {
    FlashOutcome o;
    o.port = port;
    o.result = result;
    o.ok = result == FlashResult::Ok;
    o.blocksConfirmed = confirmed;
    o.blockCount = blocks;
    o.seconds = seconds;
    o.reason = reason;
    o.version = version;
    o.code = ExitCodeOf(result);
    return o;
}

QByteArray Line(const QJsonObject& record) { return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n'; }

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray ImageLine(char fill) { return QByteArray(536, fill) + "\r\n"; }

} // namespace

class CliFlashRecordTest : public QObject {
    Q_OBJECT
private slots:
    // A run of three ports: the units carry their stable codes, and what is
    // not known is null, never "".
    void unitsOfARun() {
        FlashRun run;
        // QTimeZone(0) is a fixed zero offset, so both stamps below must end in "+00:00", and the
        // milliseconds (123) must survive into the text.
        run.started = QDateTime(QDate(2026, 12, 17), QTime(14, 30, 5, 123), QTimeZone(0));
        // 12'400 ms after 14:30:05.123 is 14:30:17.523, the "finished" text checked below; the
        // carry into seconds must be exact.
        run.finished = run.started.addMSecs(12'400);
        run.imagePath = QStringLiteral("fw-7.3.txt");
        // 64 hex characters, the length of a SHA-256 digest in hex, so the image's sha256 field
        // has a well-formed value for the schema.
        run.imageSha256 = QString(64, QLatin1Char('a'));
        run.imageBlocks = 8;
        run.expectVersion = QStringLiteral("2.0");
        // One unit for each kind of ending: ok with a version, a silent boot loader with no
        // version, and a version mismatch whose reason holds a newline, used below to check how
        // the reason is flattened.
        run.units = {Outcome("/dev/ttyUSB0", FlashResult::Ok, 8, 8, 12.34, {}, "2.0"),
                     Outcome("/dev/ttyUSB1", FlashResult::BootLoaderSilent, 0, 8, 2.0, "Турникет не отзывается :-("),
                     Outcome("/dev/ttyUSB2", FlashResult::VersionMismatch, 8, 8, 9.0,
                             "Версия турникета: 1.0 (expected 2.0)\nmore", "1.0")};
        // Only the first port has an adapter listing; its by-id, by-path, VID:PID and serial
        // become that unit's by_id, by_path and usb fields.
        PortListing adapter;
        adapter.name = QStringLiteral("/dev/ttyUSB0");
        adapter.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0");
        adapter.byPath = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
        adapter.vidPid = QStringLiteral("0403:6001");
        adapter.serialNumber = QStringLiteral("A1B2C3");
        // The other two ports have no listing (nullopt), which must give null usb and by_id
        // fields, not empty strings or missing keys.
        run.unitPorts = {UnitPort{"/dev/ttyUSB0", adapter}, UnitPort{"/dev/ttyUSB1", std::nullopt},
                         UnitPort{"/dev/ttyUSB2", std::nullopt}};
        // NoAnswer is checked as 5 below, the same exit code the silent unit carries; the mismatch
        // unit's 8 ranks below it.
        run.exitCode = ExitCode::NoAnswer;
        const QJsonObject record = FlashRecord(run);
        // The schema check comes before the field checks, so a record that has the right values
        // but breaks the shipped schema still fails, and the message prints the schema's errors.
        QVERIFY2(cli_test::SchemaErrors(Line(record)).isEmpty(), qPrintable(cli_test::SchemaErrors(Line(record))));

        QCOMPARE(record.value("schema").toString(), QStringLiteral("turnstile-cli.flash/1.1"));
        QCOMPARE(record.value("started").toString(), QStringLiteral("2026-12-17T14:30:05.123+00:00"));
        QCOMPARE(record.value("finished").toString(), QStringLiteral("2026-12-17T14:30:17.523+00:00"));
        QCOMPARE(record.value("exit_code").toInt(), 5);
        QVERIFY(record.value("error").isNull());
        QCOMPARE(record.value("dry_run").toBool(true), false);
        QCOMPARE(record.value("image").toObject().value("blocks").toInt(), 8);
        const QJsonArray units = record.value("units").toArray();
        QCOMPARE(units.size(), 3);

        const QJsonObject first = units.at(0).toObject();
        QCOMPARE(first.value("port").toString(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(first.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(first.value("blocks_confirmed").toInt(), 8);
        QCOMPARE(first.value("block_count").toInt(), 8);
        // The run gave 12.34 s; the record keeps one decimal, 12.3.
        QCOMPARE(first.value("seconds").toDouble(), 12.3);
        QVERIFY(first.value("reason").isNull());
        QCOMPARE(first.value("version").toString(), QStringLiteral("2.0"));
        QCOMPARE(first.value("by_id").toString(), adapter.byId);
        QCOMPARE(first.value("by_path").toString(), adapter.byPath);
        // The listing's "0403:6001" is split at the colon into separate vid and pid strings inside
        // a usb object.
        const QJsonObject usb = first.value("usb").toObject();
        QCOMPARE(usb.value("vid").toString(), QStringLiteral("0403"));
        QCOMPARE(usb.value("pid").toString(), QStringLiteral("6001"));
        QCOMPARE(usb.value("serial").toString(), QStringLiteral("A1B2C3"));

        const QJsonObject silent = units.at(1).toObject();
        QCOMPARE(silent.value("result").toString(), QStringLiteral("boot_loader_silent"));
        QCOMPARE(silent.value("exit_code").toInt(), 5);
        QVERIFY(silent.value("version").isNull());
        QVERIFY(silent.value("usb").isNull());
        QVERIFY(silent.value("by_id").isNull());
        // "device" is still filled from the unit's port name when there is no adapter listing.
        QCOMPARE(silent.value("device").toString(), QStringLiteral("/dev/ttyUSB1"));

        const QJsonObject wrong = units.at(2).toObject();
        QCOMPARE(wrong.value("result").toString(), QStringLiteral("version_mismatch"));
        QCOMPARE(wrong.value("exit_code").toInt(), 8);
        QCOMPARE(wrong.value("version").toString(), QStringLiteral("1.0"));
        // One line of reason, as the summary gives it.
        QCOMPARE(wrong.value("reason").toString(), QStringLiteral("Версия турникета: 1.0 (expected 2.0); more"));
    }

    // Nothing known: a usage error's record still has every field.
    void recordOfAUsageError() {
        // A default run with only the exit code and error set: no times, no image, no units, as
        // when the arguments are refused before anything starts.
        FlashRun run;
        run.exitCode = ExitCode::Usage;
        run.errorCode = QStringLiteral("usage");
        run.errorReason = QStringLiteral("--port is required");
        const QJsonObject record = FlashRecord(run);
        QVERIFY2(cli_test::SchemaErrors(Line(record)).isEmpty(), qPrintable(cli_test::SchemaErrors(Line(record))));
        // These keys must be present with a null value; the schema refuses a record with a missing
        // field (see the "a missing field" row below).
        for (const char* key : {"started", "finished", "expect_version"}) QVERIFY2(record.value(key).isNull(), key);
        const QJsonObject image = record.value("image").toObject();
        for (const char* key : {"path", "sha256", "blocks"}) QVERIFY2(image.value(key).isNull(), key);
        QCOMPARE(record.value("units").toArray().size(), 0);
        // The run's errorCode appears under the error object's "result" key.
        QCOMPARE(record.value("error").toObject().value("result").toString(), QStringLiteral("usage"));
    }

    // The schema is no rubber stamp: it refuses what a script could not rely on.
    void schemaRefusesBrokenRecords_data() {
        // "units/x" edits field x of unit 0; mid(6) strips the six characters of "units/".
        QTest::addColumn<QString>("path");  // unit 0's field, or a top-level one
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("an empty reason") << "units/reason" << QJsonValue(QString());
        QTest::newRow("an unknown result") << "units/result" << QJsonValue(QStringLiteral("failed"));
        QTest::newRow("ok with a non-zero exit") << "units/exit_code" << QJsonValue(1);
        QTest::newRow("a time without offset") << "started" << QJsonValue(QStringLiteral("2026-12-17T14:30:05.123"));
        QTest::newRow("an exit code no one gives") << "exit_code" << QJsonValue(9);
        // An undefined value means the field is removed, not set.
        QTest::newRow("a missing field") << "units/version" << QJsonValue(QJsonValue::Undefined);
    }
    void schemaRefusesBrokenRecords() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        FlashRun run;
        // Any valid time will do; only the single edit below is meant to break the record.
        run.started = QDateTime::currentDateTime();
        run.finished = run.started;
        run.units = {Outcome("COM1", FlashResult::Ok, 2, 2, 1.0)};
        QJsonObject record = FlashRecord(run);
        // The untouched record must pass first, so a refusal at the end can only come from the one
        // edited field.
        QVERIFY(cli_test::SchemaErrors(Line(record)).isEmpty());
        if (path.startsWith("units/")) {
            QJsonArray units = record.value("units").toArray();
            QJsonObject unit = units.at(0).toObject();
            if (value.isUndefined()) unit.remove(path.mid(6));
            else unit.insert(path.mid(6), value);
            // toArray() and toObject() hand back copies, so the edited unit is written back into
            // the array and the array back into the record; without this the edit would be lost
            // and the record would still pass.
            units[0] = unit;
            record.insert("units", units);
        } else {
            record.insert(path, value);
        }
        QVERIFY2(!cli_test::SchemaErrors(Line(record)).isEmpty(), qPrintable(QString::fromUtf8(Line(record))));
    }

    void isoTime_data() {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("text");
        // The offset in seconds becomes ±hh:mm, and 7 ms is zero-padded to ".007".
        QTest::newRow("UTC") << 0 << "2026-12-17T14:30:05.007+00:00";
        QTest::newRow("Moscow") << 3 * 3600 << "2026-12-17T14:30:05.007+03:00";
        // -(3·3600 + 1800) = -12600 s, which is written as "-03:30".
        QTest::newRow("half an hour west") << -(3 * 3600 + 1800) << "2026-12-17T14:30:05.007-03:30";
    }
    void isoTime() {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, text);
        const QDateTime t(QDate(2026, 12, 17), QTime(14, 30, 5, 7), QTimeZone(offsetSeconds));
        QCOMPARE(IsoTimeWithOffset(t), text);
    }

    // The digest is of the file's bytes, all of them: what follows the end
    // mark counts, so it matches `sha256sum` of the release file.
    void imageDigest_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result"); // ImageReadResult
        // Two well-formed lines, each 536 bytes plus CR LF.
        QTest::newRow("two blocks") << (ImageLine('A') + ImageLine('B')) << int(ImageReadResult::Ok);
        QTest::newRow("CR LF") << (QByteArray(536, 'A') + "\r\n" + QByteArray(536, 'b') + "\r\n")
                               << int(ImageReadResult::Ok);
        // The end mark byte as the file's very last byte is accepted.
        QTest::newRow("the end mark") << (ImageLine('A') + "\x1a") << int(ImageReadResult::Ok);
        // After the end mark, more end-mark bytes, a CR LF and NUL bytes still count as padding
        // and are accepted; they are still part of the digest.
        QTest::newRow("padding after the end mark")
            << (ImageLine('A') + "\x1a" + QByteArray(5000, '\x1a') + "\r\n" + QByteArray(10, '\0'))
            << int(ImageReadResult::Ok);
        // Refused, as the end mark was not after the last line.
        QTest::newRow("text after the end mark")
            << (ImageLine('C') + "\x1a" + "release notes\n") << int(ImageReadResult::TextAfterEndMark);
        QTest::newRow("a line after the end mark")
            << (ImageLine('C') + "\x1a" + ImageLine('D')) << int(ImageReadResult::TextAfterEndMark);
        // Refused at its second line; the digest still names the file.
        QTest::newRow("a short line") << (ImageLine('A') + QByteArray(100, 'A') + "\n" + ImageLine('B'))
                                      << int(ImageReadResult::BadLength);
    }
    void imageDigest() {
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        // The scratch folder and the image in it are removed when dir goes out of scope.
        QTemporaryDir dir;
        const QString path = dir.filePath("image.txt");
        QFile f(path);
        // The whole write is checked, so a short write cannot make the digest be compared against
        // other bytes than `content`.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        const ImageFileReading read = ReadImageFile(path);
        QCOMPARE(int(read.result), result);
        // Whatever the result, accepted or refused, the digest is that of every byte written, as
        // computed independently by Sha256.
        QCOMPARE(read.sha256.toHex(), Sha256(content));
    }

    void noDigestWithoutTheFile() {
        QTemporaryDir dir;
        const ImageFileReading read = ReadImageFile(dir.filePath("missing.txt"));
        // A file that cannot be read gets an empty digest, not the digest of zero bytes.
        QCOMPARE(read.result, ImageReadResult::CannotRead);
        QVERIFY(read.sha256.isEmpty());
    }

    // Several ports ending differently: the worst code wins. The codes rank
    // by number, but a version mismatch (8) ranks below a failed loading:
    // that unit took every block and runs.
    void worseOfTwo_data() {
        // ExitCode is usable as a column only because of the metatype declaration at the top.
        QTest::addColumn<ExitCode>("a");
        QTest::addColumn<ExitCode>("b");
        QTest::addColumn<ExitCode>("worse");
        QTest::newRow("mismatch over ok") << ExitCode::VersionMismatch << ExitCode::Ok << ExitCode::VersionMismatch;
        QTest::newRow("failed loading over mismatch") << ExitCode::VersionMismatch << ExitCode::Failed << ExitCode::Failed;
        QTest::newRow("no answer over mismatch") << ExitCode::NoAnswer << ExitCode::VersionMismatch << ExitCode::NoAnswer;
        // PortOpen ranks above VersionMismatch even though its number is lower (3 vs 8): the
        // mismatch exception in the ranking.
        QTest::newRow("port over mismatch") << ExitCode::VersionMismatch << ExitCode::PortOpen << ExitCode::PortOpen;
        QTest::newRow("lost line over mismatch") << ExitCode::VersionMismatch << ExitCode::LineLost << ExitCode::LineLost;
        QTest::newRow("stalled over lost") << ExitCode::LineLost << ExitCode::LineStalled << ExitCode::LineStalled;
        QTest::newRow("interrupted over all") << ExitCode::LineStalled << ExitCode::Interrupted << ExitCode::Interrupted;
        QTest::newRow("no answer over port") << ExitCode::PortOpen << ExitCode::NoAnswer << ExitCode::NoAnswer;
    }
    void worseOfTwo() {
        QFETCH(ExitCode, a);
        QFETCH(ExitCode, b);
        QFETCH(ExitCode, worse);
        // Both argument orders must give the same answer, so Worse is symmetric for every row.
        QCOMPARE(int(Worse(a, b)), int(worse));
        QCOMPARE(int(Worse(b, a)), int(worse));
    }
};

QTEST_GUILESS_MAIN(CliFlashRecordTest)
#include "tst_cli_flash_record.moc"
