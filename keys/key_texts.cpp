#include "key_texts.h"

const char* KeyFileStatusText(KeyFileStatus status) {
    switch (status) {
    case KeyFileStatus::BadFormat:
        return "Неверный формат файла";
    case KeyFileStatus::BadCrc:
        return "Неверный CRC файла";
    case KeyFileStatus::Ok:
        break;
    }
    return "";
}

const char* KeyBlockStatusText(KeyBlockStatus status) {
    switch (status) {
    case KeyBlockStatus::BadLength:
        return "Неверная длина ключа или он не загружен";
    case KeyBlockStatus::BadParams:
        return "Параметры ключа  неверны";
    case KeyBlockStatus::Ok:
        break;
    }
    return "";
}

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
