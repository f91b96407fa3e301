#include "key_command.h"

#include "console_out.h"
#include "key_block.h"
#include "key_file.h"
#include "link_run.h"
#include "report_lines.h"
#include "wipe.h"
#include "window_shared.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The held key (12 hex digits), or empty with the reason printed.
std::string ReadHeldKey(const QString& path, const KeySettings& settings) {
    // Only a regular file is read: a folder fails, and a FIFO or a device
    // could keep the read waiting for ever.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        PrintErr(QStringLiteral("%1: %2").arg(path, info.isDir() ? QStringLiteral("a folder, not a key file")
                                                               : QStringLiteral("not a regular file")));
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PrintErr(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return {};
    }
    // One byte more than a key file holds tells a 17-byte file from a good one.
    QByteArray bytes = file.read(qint64(kKeyFileSize) + 1);
    const bool readFailed = file.error() != QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    KeyFileResult result;
    if (!readFailed)
        result = ReadKeyFile(std::string_view(bytes.constData(), std::size_t(bytes.size())), settings);
    WipeBytes(bytes.data(), std::size_t(bytes.size()));
    if (readFailed) {
        PrintErr(QStringLiteral("%1: %2").arg(path, readError));
        return {};
    }
    if (result.status != KeyFileStatus::Ok) {
        PrintErr(QString::fromUtf8(KeyFileStatusText(result.status)));
        return {};
    }
    return std::string(result.heldKey.Text()); // wiped by the caller after use
}

} // namespace

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    const KeySettingsResult settings = LoadDeploymentKeySettings();
    if (!settings.ok) {
        PrintErr(QString::fromUtf8(settings.error));
        return ExitCode::FileRefused;
    }
    std::string held = ReadHeldKey(request.file, settings.settings);
    if (held.empty()) return ExitCode::FileRefused;
    KeyBlockResult block = BuildKeyBlock(held);
    WipeString(held);
    if (block.status != KeyBlockStatus::Ok) { // a checked key file always gives a good block
        PrintErr(QString::fromUtf8(KeyBlockStatusText(block.status)));
        return ExitCode::FileRefused;
    }

    LinkRun run(request.ports.value(0), interrupt);
    if (const ExitCode opened = run.Open(); opened != ExitCode::Ok) {
        WipeBytes(block.block.data(), block.block.size());
        return opened;
    }
    run.Link().ControlProxod = [&run](QObject*, TOpenStatus status) {
        if (status != osKeyMFOk) return;
        PrintOut(OpenLine(status)); // "Ключ записан"
        run.Finish(ExitCode::Ok);
    };
    run.Link().WriteMifareKey(block.block);
    WipeBytes(block.block.data(), block.block.size());
    run.FinishAfter(request.timeoutSeconds, ExitCode::NoAnswer);
    const ExitCode code = run.Exec();
    if (code == ExitCode::NoAnswer) PrintErr(TurniketLine(tsNot));
    return code;
}
