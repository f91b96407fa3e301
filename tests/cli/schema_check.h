// Validates turnstile-cli's JSON records against the schema file installed
// with the package, with Debian's python3-jsonschema (draft 2020-12). One
// record a line on the validator's stdin; what it prints back names each
// record and field that breaks the schema.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace cli_test {

inline constexpr const char* kValidator = R"py(import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
v = jsonschema.Draft202012Validator(schema)
lines = [l for l in sys.stdin.buffer.read().decode("utf-8").split("\n") if l.strip()]
if not lines:
    print("no record"); sys.exit(1)
bad = 0
for n, line in enumerate(lines, 1):
    for e in v.iter_errors(json.loads(line)):
        bad += 1
        print("record %d, %s: %s" % (n, "/".join(map(str, e.absolute_path)) or "(top)", e.message))
sys.exit(1 if bad else 0)
)py";

// Empty when every line of `records` is a record the schema takes; else why not.
inline QString SchemaErrors(const QByteArray& records) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(kValidator), QStringLiteral(FLASH_SCHEMA_FILE)});
    if (!p.waitForStarted(20'000)) return QStringLiteral("python3 did not start (apt-get install python3-jsonschema)");
    p.write(records);
    p.closeWriteChannel();
    if (!p.waitForFinished(60'000)) return QStringLiteral("the validator did not finish");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()) +
           QStringLiteral("\n--- records\n") + QString::fromUtf8(records);
}

} // namespace cli_test
