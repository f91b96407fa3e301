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

template <typename Status, std::size_t N>
const char* WordsOf(const Worded<Status> (&table)[N], Status status) {
    for (const Worded<Status>& row : table)
        if (row.status == status) return row.text;
    return "";
}

} // namespace

const char* KeyFileStatusText(KeyFileStatus status) { return WordsOf(kKeyFileWords, status); }

const char* KeyBlockStatusText(KeyBlockStatus status) { return WordsOf(kKeyBlockWords, status); }

KeySettingsErrorTexts::KeySettingsErrorTexts(const std::string& path)
    : prefix_("Файл настроек ключей " + path) {}

std::string KeySettingsErrorTexts::NotFound() const { return prefix_ + " не найден"; }

std::string KeySettingsErrorTexts::CannotOpen() const { return prefix_ + " не удаётся открыть"; }

std::string KeySettingsErrorTexts::CannotRead() const {
    return prefix_ + " не удаётся прочитать";
}

std::string KeySettingsErrorTexts::TooLarge(std::size_t maxBytes) const {
    return prefix_ + " слишком велик для файла настроек (больше " + std::to_string(maxBytes) +
           " байт)";
}

std::string KeySettingsErrorTexts::NoSection(const char* section) const {
    return prefix_ + ": нет раздела [" + section + "]";
}

std::string KeySettingsErrorTexts::NoEntry(const char* name) const {
    return prefix_ + ": нет записи " + name;
}

std::string KeySettingsErrorTexts::Repeated(const char* name) const {
    return prefix_ + ": запись " + name + " задана больше одного раза";
}

std::string KeySettingsErrorTexts::WrongLength(const char* name, std::size_t wanted,
                                               std::size_t found) const {
    return prefix_ + ": в записи " + name + " неверная длина: нужно шестнадцатеричных цифр: " +
           std::to_string(wanted) + ", найдено знаков: " + std::to_string(found);
}

std::string KeySettingsErrorTexts::NotHex(const char* name, std::size_t position) const {
    return prefix_ + ": в записи " + name + " знак номер " + std::to_string(position) +
           " не является шестнадцатеричной цифрой";
}

std::string KeySettingsErrorTexts::NotPermutation(const char* name, std::size_t row) const {
    return prefix_ + ": строка " + std::to_string(row) + " (счёт с нуля) таблицы " + name +
           " не является перестановкой чисел от 0 до 15";
}

std::string KeySettingsNowhereText(const std::string& places) {
    std::string text = "Файл настроек ключей не найден: переменная окружения "
                       "TURNSTILE_CONSOLE_SETTINGS не задана";
    if (!places.empty())
        text += ", и файла нет ни в одном из мест: " + places;
    return text;
}
