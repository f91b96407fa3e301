/*
 * Sets up the application object so that an exception escaping any event handler is caught in
 * notify, turned into text and passed to ShowException, a message box by default. It also installs
 * Qt's Russian catalogue, looked for in Qt's translations folder and then beside the executable.
 */
#include "application.h"

#include "console_icon.h"
#include "console_texts.h"
#include "message_box.h"

#include <QLibraryInfo>
#include <QTranslator>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    ShowException = [](const QString& message) { ShowMessageBox(message); };
}

void TApplication::InstallTranslationAndIcon() {
    InstallQtTranslation(*this);
    setWindowIcon(ConsoleIcon());
}

bool InstallQtTranslation(QCoreApplication& app) {
    // Russian whatever the system's locale: every text of the program is.
    auto* translator = new QTranslator(&app);
    const QStringList places = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    // The first folder holding qtbase_ru wins; the translator, owned by app, is deleted only when
    // neither folder has it.
    for (const QString& place : places)
        if (translator->load(QStringLiteral("qtbase_ru"), place))
            return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        // The event counts as unhandled and the event loop carries on.
        return false;
    }
}

void TApplication::HandleException(std::exception_ptr error) {
    if (ShowException) ShowException(ExceptionText(error));
}

QString ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // An exception not derived from std::exception carries no text, so a fixed one is shown.
        return kUnknownError;
    }
}
