// The window's words for the operator other than its captions, which stay
// with the layout in mainwindow.cpp: message boxes, the key label, the log
// pane's menu and the session file's lines. Words that turnstile-cli shows as
// well belong to the layer below (comport_texts, key_texts, report_texts).
#pragma once

#include <QList>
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

// The session file's note for each batch of old lines the capped pane drops.
QString PaneLinesDroppedText(int count);

// The pane's first line while the session file takes no lines and the
// capped pane has dropped lines that are in no file: how many, in all.
QString PaneLinesLostText(qint64 count);
// The start of that line, by which the pane knows it.
inline const QString kPaneLinesLostPrefix = QStringLiteral("-- из окна убрано старых строк, которых нет в файле журнала: ");

// The pane's line while a network port's opening runs (the window stays
// live meanwhile; the outcome follows as for any port).
QString ConnectingLine(const QString& port);

// The pane's line when the byte trace stops early; %1 is why (the system's
// words, or the run's bound).
inline const QString kByteTraceStopped = QStringLiteral("Байтовая трасса остановлена: %1");

// The pane's line when the user has no home folder (HOME unset): no state
// folder is made anywhere else.
inline const QString kNoStateFolder =
    QStringLiteral("Нет домашней папки (HOME не задан): файл журнала сеанса и байтовая трасса не ведутся");

// ----------------------------------------------------------------------------
// The session file's records beside the pane's lines, for the support
// engineer who reads the file: plain words, the names and values given.

struct LoaderOutcome;
enum class ImageReadResult;
struct ImageFileReading;

// The first records of a run.
QString ProgramStartRecord(const QString& version, qint64 processId);
// The key settings file the program would read (its path only), or none.
QString SettingsFileRecord(const QString& pathOrEmpty);
// Where this run's byte trace goes, or that there is none.
QString TraceFileRecord(const QString& pathOrEmpty);

// A button the operator pressed, by its name and its caption.
QString OperatorPressedRecord(const QString& control, const QString& caption);
// What that press sent on the line: the bytes as text when they all are
// printable, else as hex.
QString OperatorSentRecord(const QByteArray& bytes);
// The image file the operator chose for "Прошить".
QString OperatorChoseImageRecord(const QString& path);
// Key bytes sent: their number only.
QString OperatorKeySentRecord(int count);

enum class PortRecordKind { Opened, Closed, Lost, NotOpened };
// detail: why a port did not open.
QString PortRecordText(PortRecordKind kind, const QString& port, const QString& detail = {});

// A file read; sha256 empty when its bytes were not all read. A refused
// image names the line at fault and, when it was read, its hash too.
QString ImageFileRecord(const QString& path, const ImageFileReading& reading);
QString KeyFileRecord(const QString& path, bool accepted, const QByteArray& sha256);

// A message box as shown: its text, and its detail when it has one.
QString MessageBoxRecord(const QString& text, const QString& detail);

// A loading begins: the image, the port, the blocks.
QString LoaderStartRecord(const QString& imagePath, const QString& port, int blockCount);
// How a loading attempt ended: a stable code (as turnstile-cli's results),
// then the blocks confirmed.
QString LoaderOutcomeRecord(const LoaderOutcome& outcome);
