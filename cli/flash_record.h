// The one JSON record of a `flash --json` run, for a station script to keep
// (one line per run, appended to a file) and branch on. It is printed on
// every way out once the command line names --json: a usage error, a refused
// image, an interruption. The shape is the file
// cli/schema/turnstile-cli.flash-1.1.schema.json (1 is the earlier version); a field is never dropped,
// and a value not known is null, never "".
#pragma once

#include "exit_codes.h"
#include "flash_job.h"
#include "port_catalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

inline constexpr const char* kFlashSchema = "turnstile-cli.flash/1.1";

// Where a port given on the command line leads.
struct UnitPort {
    QString device;                     // the resolved path
    std::optional<PortListing> listing; // when the system lists it (by-id, by-path, USB)
};

struct FlashRun {
    QDateTime started;
    QDateTime finished;
    bool dryRun = false;
    QString imagePath;             // as given; empty: not known
    QString imageSha256;           // empty: not known
    std::optional<int> imageBlocks;
    QString expectVersion;         // empty: not asked
    QString traceFile;             // the byte trace of the run; empty: none
    ExitCode exitCode = ExitCode::Ok;
    std::vector<FlashOutcome> units;
    std::vector<UnitPort> unitPorts; // one per unit, or none
    // A run that ended before any unit: the stable code ("usage",
    // "image_refused", ...) and the text stderr gave.
    QString errorCode;
    QString errorReason;
};

// The device a port name leads to, with its listing among ports, if any.
UnitPort ResolveUnitPort(const QString& device, const QList<PortListing>& ports);

QJsonObject FlashRecord(const FlashRun& run);
