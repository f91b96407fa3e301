#include "application.h"

#include "message_box.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    ShowException = [](const QString& message) { ShowMessageBox(message); };
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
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
        return QStringLiteral("Неизвестная ошибка");
    }
}
