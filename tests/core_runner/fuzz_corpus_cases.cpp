// Every saved input of fuzz/corpus through the checks of its fuzz target: the
// targets' own sources are built into this runner with their entry points
// renamed (see CMakeLists.txt), and a failed check throws instead of ending
// the process, so each input is a case of its own.
#include "core_cases.h"
#include "core_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The targets' entry points under the names the build gives them.
#define FUZZ_ENTRY(name) extern "C" int name##_TestOneInput(const std::uint8_t*, std::size_t);
#define FUZZ_INIT(name) extern "C" int name##_Initialize(int*, char***);
FUZZ_ENTRY(fuzz_report_parser)
FUZZ_ENTRY(fuzz_hex_to_bytes)
FUZZ_ENTRY(fuzz_key_file)
FUZZ_ENTRY(fuzz_key_settings)
FUZZ_ENTRY(fuzz_firmware_image)
FUZZ_ENTRY(fuzz_loader_dialogue)
FUZZ_INIT(fuzz_report_parser)
FUZZ_INIT(fuzz_key_file)
FUZZ_INIT(fuzz_key_settings)
FUZZ_INIT(fuzz_firmware_image)
FUZZ_INIT(fuzz_loader_dialogue)
#undef FUZZ_ENTRY
#undef FUZZ_INIT

namespace {

struct Target {
    const char* name;
    int (*initialize)(int*, char***); // null: the target has none
    int (*testOneInput)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"fuzz_report_parser", fuzz_report_parser_Initialize, fuzz_report_parser_TestOneInput},
    {"fuzz_hex_to_bytes", nullptr, fuzz_hex_to_bytes_TestOneInput},
    {"fuzz_key_file", fuzz_key_file_Initialize, fuzz_key_file_TestOneInput},
    {"fuzz_key_settings", fuzz_key_settings_Initialize, fuzz_key_settings_TestOneInput},
    {"fuzz_firmware_image", fuzz_firmware_image_Initialize, fuzz_firmware_image_TestOneInput},
    {"fuzz_loader_dialogue", fuzz_loader_dialogue_Initialize, fuzz_loader_dialogue_TestOneInput},
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    CORE_CHECK(in.is_open(), "cannot open " + path.filename().string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

void AddFuzzCorpusCases() {
    for (const Target& target : kTargets) {
        const std::filesystem::path folder = core_check::SourceDir() / "fuzz" / "corpus" / target.name;
        std::vector<std::filesystem::path> inputs;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        if (inputs.empty()) {
            core_check::AddCase(std::string(target.name) + ": corpus", [folder] {
                CORE_CHECK(false, "no inputs in " + folder.string());
            });
            continue;
        }
        // Initialised once, as libFuzzer does before the first input.
        auto initialised = std::make_shared<bool>(false);
        for (const std::filesystem::path& input : inputs) {
            const std::string name =
                std::string(target.name) + "/" + input.filename().string();
            core_check::AddCase(name, [target, input, initialised] {
                if (!*initialised && target.initialize) {
                    int argc = 0;
                    target.initialize(&argc, nullptr);
                }
                *initialised = true;
                const std::string bytes = ReadAll(input);
                target.testOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size());
            });
        }
    }
}
