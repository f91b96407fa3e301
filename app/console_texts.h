// The window's words for the operator other than its captions, which stay
// with the layout in mainwindow.cpp: message boxes, the key label, the log
// pane's menu and the session file's lines. Words that turnstile-cli shows as
// well belong to the layer below (comport_texts, key_texts, report_texts).
#pragma once

#include <QString>

// The title of every message box.
inline const QString kMessageBoxTitle = QStringLiteral("Проверка турникета");

// The box when the line cannot go back to the link after a loading; the
// serial layer's explanation stands below.
inline const QString kLineNotTakenBack = QStringLiteral("!!!");

// An exception that carries no text of its own.
inline const QString kUnknownError = QStringLiteral("Неизвестная ошибка");

// Label2 once a key is held; the key file's absolute path follows.
inline const QString kKeyLoadedFrom = QStringLiteral("Загружен ключ ");

// The log pane's context menu entry, and its box when the file cannot be
// written (the system's reason below).
inline const QString kSaveLogAction = QStringLiteral("Сохранить журнал…");
inline const QString kCannotSaveLog = QStringLiteral("Не могу сохранить журнал!");

// The pane's one line when the session file stops (or never starts); %1 is
// why.
inline const QString kSessionFileOff = QStringLiteral("Файл журнала сеанса отключен: %1");

// Why the session file could not start: its folder could not be made.
QString SessionFolderNotMadeText(const QString& folder);

// The session file's note for each batch of old lines the capped pane drops.
QString PaneLinesDroppedText(int count);
