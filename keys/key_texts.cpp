/*
 * Turns key statuses and refusal facts into the operator's Russian messages. Two small tables,
 * searched in order, word the key-file and held-key statuses. KeyRefusalText chooses a message by
 * the refusal and builds it from the facts; faults inside an existing settings file are worded by
 * SettingsFaultText, after the file's name. The messages name paths, entries, counts and positions
 * taken from the facts.
 */
#include "key_texts.h"

namespace {

// A status and its words; a status without a row (Ok) has none.
template <typename Status> struct Worded {
    Status status;
    const char* text;
};

constexpr Worded<KeyFileStatus> kKeyFileWords[] = {
    {KeyFileStatus::BadFormat, "Неверный формат файла"},
    {KeyFileStatus::BadCrc, "Неверный CRC файла"},
};

constexpr Worded<KeyBlockStatus> kKeyBlockWords[] = {
    {KeyBlockStatus::BadLength, "Неверная длина ключа или он не загружен"},
    {KeyBlockStatus::BadParams, "Параметры ключа  неверны"},
};

// A status with no row, such as Ok, gets the empty string.
template <typename Status, std::size_t N>
const char* WordsOf(const Worded<Status> (&table)[N], Status status) {
    for (const Worded<Status>& row : table)
        if (row.status == status) return row.text;
    return "";
}

// No settings file at all: the environment names none, and none lies in any
// of the places looked in.
std::string SettingsNowhereText(const KeyRefusalFacts& refused) {
    std::string text = "Файл настроек ключей не найден: переменная окружения "
                       "TURNSTILE_CONSOLE_SETTINGS не задана";
    std::string places;
    // Places are joined with "; ". With no places, the message stops after the environment clause.
    for (const std::string& place : refused.places)
        places += (places.empty() ? "" : "; ") + place;
    if (!places.empty())
        text += ", и файла нет ни в одном из мест: " + places;
    return text;
}

// Every refusal of a settings file that is there begins with its name.
std::string SettingsFile(const KeyRefusalFacts& r) { return "Файл настроек ключей " + r.path; }

// What is wrong inside a settings file that is there; the file is named first.
std::string SettingsFaultText(const KeyRefusalFacts& r) {
    const std::string file = SettingsFile(r);
    const std::string& name = r.entry;
    switch (r.fault) {
    case KeySettingsFault::None: break;
    case KeySettingsFault::CannotOpen: return file + " не удаётся открыть";
    case KeySettingsFault::CannotRead: return file + " не удаётся прочитать";
    case KeySettingsFault::NoSection: return file + ": нет раздела [" + name + "]";
    case KeySettingsFault::NoEntry: return file + ": нет записи " + name;
    case KeySettingsFault::RepeatedEntry: return file + ": запись " + name + " задана больше одного раза";
    case KeySettingsFault::WrongLength:
        return file + ": в записи " + name + " неверная длина: нужно шестнадцатеричных цифр: " +
               std::to_string(r.wanted) + ", найдено знаков: " + std::to_string(r.found);
    case KeySettingsFault::NotHex:
        return file + ": в записи " + name + " знак номер " + std::to_string(r.position) +
               " не является шестнадцатеричной цифрой";
    case KeySettingsFault::NotPermutation:
        return file + ": строка " + std::to_string(r.row) + " (счёт с нуля) таблицы " + name +
               " не является перестановкой чисел от 0 до 15";
    }
    // Reached for fault None, which falls back to the cannot-read wording.
    return file + " не удаётся прочитать";
}

} // namespace

const char* KeyFileStatusText(KeyFileStatus status) { return WordsOf(kKeyFileWords, status); }

const char* KeyBlockStatusText(KeyBlockStatus status) { return WordsOf(kKeyBlockWords, status); }

std::string KeyRefusalText(const KeyRefusalFacts& r) {
    switch (r.refusal) {
    case KeyRefusal::None: return {};
    case KeyRefusal::SettingsMissing: return SettingsNowhereText(r);
    case KeyRefusal::SettingsNotFound: return SettingsFile(r) + " не найден";
    case KeyRefusal::SettingsTooLarge:
        return SettingsFile(r) + " слишком велик для файла настроек (больше " +
               std::to_string(r.maxBytes) + " байт)";
    case KeyRefusal::SettingsUnreadable:
    // The fault, not the refusal, picks the wording for both codes.
    case KeyRefusal::SettingsMalformed: return SettingsFaultText(r);
    case KeyRefusal::NotFound: return r.path + ": " + kFileNotFoundReason;
    case KeyRefusal::NotAFile: return r.path + ": " + kNotRegularFileReason;
    case KeyRefusal::Unreadable: return r.path + ": " + r.systemReason;
    // Size and CRC refusals reuse the key-file status words and do not include the path.
    case KeyRefusal::WrongSize: return KeyFileStatusText(KeyFileStatus::BadFormat);
    case KeyRefusal::CrcMismatch: return KeyFileStatusText(KeyFileStatus::BadCrc);
    }
    return {};
}
