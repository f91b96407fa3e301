// The README's station script, taken from the README by its marker and run as
// it stands against four simulators: a run that loads every unit, and a
// records folder that cannot be made, which loads nothing and says so rather
// than report a failed loading.
#include "cli_test_support.h"
#include "schema_check.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace cli_test;

namespace {
const QString kMarker = QStringLiteral("<!-- station-script");

// The first ```bash block after the marker line.
QString StationScript() {
    const QStringList lines = QString::fromUtf8(ReadFile(QStringLiteral(README_FILE))).split('\n');
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(kMarker)) at = i;
    if (at < 0) return {};
    while (++at < lines.size() && lines[at] != QStringLiteral("```bash")) {}
    QStringList script;
    while (++at < lines.size() && lines[at] != QStringLiteral("```")) script << lines[at];
    return script.join('\n') + '\n';
}

struct Station {
    std::vector<std::unique_ptr<Sim>> sims;
    QProcess process;
    QString out;
    int exitCode = -1;

    bool start(int units) {
        for (int i = 0; i < units; ++i) {
            sims.push_back(std::make_unique<Sim>());
            if (!sims.back()->start({"--controller-version", "2.0"})) return false;
        }
        return true;
    }
    QStringList ports() const {
        QStringList p;
        for (const auto& s : sims) p << s->path();
        return p;
    }
    bool run(const QString& script, const QString& image, const QString& records) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QFileInfo(QStringLiteral(TURNSTILE_CLI_PATH)).absolutePath() + ':' + env.value("PATH"));
        env.insert("STATION_PORTS", ports().join(' '));
        env.insert("STATION_RECORDS", records);
        env.remove("TURNSTILE_TRACE");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/bash"), {script, image, QStringLiteral("2.0")});
        if (!process.waitForFinished(kLoadingPatienceMs)) return false;
        out = QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
        exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return true;
    }
};
} // namespace

class CliStationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const QString text = StationScript();
        QVERIFY2(text.startsWith(QStringLiteral("#!/bin/bash\n")), qPrintable(text));
        script = dir.filePath(QStringLiteral("station"));
        QVERIFY(WriteFile(script, text.toUtf8()));
        image = WriteImage(QDir(dir.path()), 3);
    }

    // The records folder does not exist yet: the script makes it, loads the
    // four units, keeps one record and reads each version back.
    void loadsFourUnitsAndKeepsTheRecord() {
        Station station;
        QVERIFY(station.start(4));
        const QString folder = dir.filePath(QStringLiteral("records/station"));
        QVERIFY(station.run(script, image, folder));
        QVERIFY2(station.exitCode == 0, qPrintable(station.out));
        QVERIFY2(station.out.startsWith(QStringLiteral("PASS: every unit loaded and answers 2.0\n")), qPrintable(station.out));
        for (const QString& port : station.ports())
            QVERIFY2(station.out.contains(port + QStringLiteral(": 2.0\n")), qPrintable(station.out));
        const QStringList files = QDir(folder).entryList({"flash-*.jsonl"}, QDir::Files);
        QCOMPARE(files.size(), qsizetype(1));
        const QByteArray records = ReadFile(QDir(folder).filePath(files.first()));
        QCOMPARE(records.count('\n'), qsizetype(1));
        QVERIFY2(SchemaErrors(records).isEmpty(), qPrintable(SchemaErrors(records)));
    }

    // A records folder that cannot be made (a file stands in its way): the
    // script says so, exits 2, and no unit was touched.
    void recordsThatCannotBeWrittenLoadNothing() {
        Station station;
        QVERIFY(station.start(4));
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        QVERIFY(WriteFile(blocker, "x\n"));
        QVERIFY(station.run(script, image, blocker + QStringLiteral("/station")));
        QVERIFY2(station.exitCode == 2, qPrintable(station.out));
        QVERIFY2(station.out.contains(QStringLiteral("SETUP: cannot write the records file ")), qPrintable(station.out));
        QVERIFY2(!station.out.contains(QStringLiteral("FAIL:")), qPrintable(station.out));
        // Nothing reached a controller.
        QTest::qWait(200);
        for (const auto& sim : station.sims) QCOMPARE(sim->received(), QStringList());
    }

private:
    QTemporaryDir dir;
    QString script;
    QString image;
};

QTEST_GUILESS_MAIN(CliStationTest)
#include "tst_cli_station.moc"
