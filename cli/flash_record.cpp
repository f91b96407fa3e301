/*
 * Builds the one JSON record of a flash run from a FlashRun: an object per unit that pairs its
 * outcome with the port it resolved to, plus run-wide fields for the image, the times, the exit
 * code and an early error. Values that are not known become null through JsonText or kNull, never
 * "", and reasons of several lines are joined with "; ". ResolveUnitPort attaches the system's
 * listing to a given device name first. FlashRecord then reads those UnitPorts by index alongside
 * the outcomes.
 */
#include "flash_record.h"

#include "command_line.h"
#include "flash_result.h"
#include "console_out.h"
#include "port_names.h"
#include "ports_command.h"
#include "port_catalog.h"
#include "evidence_files.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cmath>

namespace {

const QJsonValue kNull(QJsonValue::Null);

QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Rounds to one decimal: 12.34 s gives round(123.4) = 123, then 12.3.
double Tenths(double seconds) { return std::round(seconds * 10.0) / 10.0; }

QJsonValue Usb(const std::optional<PortListing>& listing) { return listing ? UsbJson(*listing) : kNull; }

// A unit without a UnitPort still gets every field: device, by_id, by_path and usb are then null.
// `listing` binds to the local empty optional, so the same expressions serve both cases.
QJsonObject Unit(const FlashOutcome& o, const UnitPort* where) {
    const std::optional<PortListing> none;
    const std::optional<PortListing>& listing = where ? where->listing : none;
    // A block_count of zero or less is written as null, not 0, so a script can tell an unknown
    // count from a real one.
    return {
        {QStringLiteral("port"), o.port},
        {QStringLiteral("device"), where ? JsonText(where->device) : kNull},
        {QStringLiteral("by_id"), listing ? JsonText(listing->byId) : kNull},
        {QStringLiteral("by_path"), listing ? JsonText(listing->byPath) : kNull},
        {QStringLiteral("usb"), Usb(listing)},
        {QStringLiteral("result"), Latin1(ResultCode(o.result))},
        {QStringLiteral("exit_code"), int(o.code)},
        {QStringLiteral("blocks_confirmed"), o.blocksConfirmed},
        {QStringLiteral("block_count"), o.blockCount > 0 ? QJsonValue(o.blockCount) : kNull},
        {QStringLiteral("seconds"), Tenths(o.seconds)},
        {QStringLiteral("version"), JsonText(o.version)},
        // One line per reason, as the summary gives it.
        {QStringLiteral("reason"), JsonText(QString(o.reason).replace(QLatin1Char('\n'), QStringLiteral("; ")))},
    };
}

} // namespace

UnitPort ResolveUnitPort(const QString& device, const QList<PortListing>& ports) {
    UnitPort unit;
    unit.device = ResolvedDevice(device);
    for (const PortListing& p : ports)
        if (p.name == unit.device || QFileInfo(p.name).canonicalFilePath() == unit.device) unit.listing = p;
    return unit;
}

QJsonObject FlashRecord(const FlashRun& run) {
    QJsonArray units;
    for (std::size_t i = 0; i < run.units.size(); ++i)
        units.append(Unit(run.units[i], i < run.unitPorts.size() ? &run.unitPorts[i] : nullptr));
    // error is null unless errorCode is set, so a reason is only ever written next to a code.
    const QJsonValue error =
        run.errorCode.isEmpty()
            ? kNull
            : QJsonValue(QJsonObject{{QStringLiteral("result"), run.errorCode},
                                     {QStringLiteral("reason"),
                                      JsonText(QString(run.errorReason).replace(QLatin1Char('\n'), QStringLiteral("; ")))}});
    QJsonObject record{
        {QStringLiteral("schema"), QString::fromLatin1(kFlashSchema)},
        {QStringLiteral("tool_version"), QString::fromLatin1(CliVersion())},
        {QStringLiteral("started"), run.started.isValid() ? QJsonValue(IsoTimeWithOffset(run.started)) : kNull},
        {QStringLiteral("finished"), run.finished.isValid() ? QJsonValue(IsoTimeWithOffset(run.finished)) : kNull},
        {QStringLiteral("dry_run"), run.dryRun},
        {QStringLiteral("image"),
         QJsonObject{{QStringLiteral("path"), JsonText(run.imagePath)},
                     {QStringLiteral("sha256"), JsonText(run.imageSha256)},
                     {QStringLiteral("blocks"), run.imageBlocks ? QJsonValue(*run.imageBlocks) : kNull}}},
        {QStringLiteral("expect_version"), JsonText(run.expectVersion)},
        {QStringLiteral("exit_code"), int(run.exitCode)},
        {QStringLiteral("error"), error},
        {QStringLiteral("units"), units},
    };
    // Only when there is one: the record leads to the bytes of the run.
    if (!run.traceFile.isEmpty()) record.insert(QStringLiteral("trace"), run.traceFile);
    return record;
}
