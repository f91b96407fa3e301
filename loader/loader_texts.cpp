/*
 * Turns loader events, a broken-off outcome and image-read results into console texts; each
 * function only switches on or tests its arguments and shares no state, so they can be called in
 * any order.
 */
#include "loader_texts.h"

#include "loader_dialogue.h"

std::string LoaderLogLine(const LoaderEvent& event) {
    switch (event.kind) {
    case LoaderEventKind::HeadRefused:
        return "Wrong CRC Gamm!!";
    case LoaderEventKind::DataRefused:
        return "Wrong CRC DATA!!";
    case LoaderEventKind::WriteRefused:
        return "Error Programm Data!!";
    case LoaderEventKind::BlockConfirmed:
        // ProgressPercent makes the number from the event's confirmed and blocks counts.
        return "Loading is " +
               std::to_string(LoaderDialogue::ProgressPercent(event.confirmed, event.blocks)) + "%";
    case LoaderEventKind::Finished:
        return "Loading is finished!!!!";
    case LoaderEventKind::BootLoaderReady:
    case LoaderEventKind::Applied:
    case LoaderEventKind::LineLost:
        return {};
    }
    // A kind that no case names falls through to here and gets no log line.
    return {};
}

std::string LoaderEndLine(const LoaderOutcome& outcome) {
    if (outcome.kind != LoaderOutcome::Kind::BrokenOff)
        return {};
    // Example: 3 confirmed of 10 blocks gives "Загрузка прервана: подтверждено блоков 3 из 10".
    return "Загрузка прервана: подтверждено блоков " + std::to_string(outcome.confirmed) + " из " +
           std::to_string(outcome.blocks);
}

std::string_view ImageReadMessage(ImageReadResult result) {
    switch (result) {
    case ImageReadResult::Ok:
        return "";
    case ImageReadResult::EmptyPath:
        return "Не указаны файлы!!!";
    case ImageReadResult::CannotRead:
        return "Не возможно прочитать файл!!!";
    case ImageReadResult::BadLength:
        return "Левый файл!!!";
    case ImageReadResult::BadFormat:
        return "Неверный формат файла!!!";
    case ImageReadResult::TooManyLines:
        return "Слишком много строк в файле!!!";
    case ImageReadResult::NoLines:
        return "Файл пуст!!!";
    case ImageReadResult::ReadError:
        return "Ошибка чтения файла!!!";
    case ImageReadResult::TextAfterEndMark:
        return "Левый файл!!!";
    }
    return "";
}

std::string ImageRefusalPlace(ImageReadResult result, int refusedLine) {
    // Zero or less means the refusal names no line, so there is no place to give.
    if (refusedLine <= 0)
        return {};
    std::string place = "line " + std::to_string(refusedLine);
    if (result == ImageReadResult::TextAfterEndMark)
        place += ": text after the Ctrl-Z end mark";
    return place;
}
