// The yardstick of the start-up benchmark: a bare Qt window with the console's
// controls (the same kinds, captions, fonts, places and sizes, the same
// caption on the title bar) and nothing behind them: no serial link, no port
// listing, no session file, no translations, no icon. bench_startup times it
// against turnstile-console in the same run.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// Asks for the first of four font families that the system has, sized in pixels rather than points
// and bold only when asked; the window and its LOADER label take their fonts from here.
QFont designFont(int pixelHeight, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

// Creates a W from the given arguments with the parent appended last, then fixes its place and
// size in the parent's pixels; the parent owns it, so the pointer need not be kept. E.g.
// place<QLabel>(&window, 24, 16, 84, 24, text) runs new QLabel(text, &window) and puts it at x 24,
// y 16, 84 by 24.
template <typename W, typename... Args>
W* place(QWidget* parent, int left, int top, int width, int height, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setGeometry(left, top, width, height);
    return w;
}

// A push button at a fixed place; its caption is read as UTF-8 so that the Cyrillic literals in
// this file come out whole.
QPushButton* button(QWidget* parent, int left, int top, int width, int height, const char* caption) {
    return place<QPushButton>(parent, left, top, width, height, QString::fromUtf8(caption));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    // The trailing spaces are part of the caption; bench_startup matches the title's beginning
    // against this same text.
    window.setWindowTitle(QStringLiteral("Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б  "));
    window.setFont(designFont(11));
    window.setAutoFillBackground(true);
    // The background is filled from the palette's Button role, not its Window role.
    window.setBackgroundRole(QPalette::Button);
    // Fixed place and size on the screen; every control below is placed in absolute pixels inside
    // it.
    window.move(407, 121);
    window.resize(783, 540);

    auto* band = place<QFrame>(&window, 16, 8, 745, 41);
    band->setAutoFillBackground(true);
    // A label with no text, 4 by 20 pixels at the left edge, in a 16-pixel font.
    place<QLabel>(&window, 0, 8, 4, 20)->setFont(designFont(16));
    place<QLabel>(&window, 24, 16, 84, 24, QStringLiteral("LOADER"))->setFont(designFont(19, true));
    // The log pane: its vertical scroll bar is always shown, its horizontal one never.
    auto* memo = place<QPlainTextEdit>(&window, 24, 56, 553, 281);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    button(&window, 208, 352, 75, 25, "Очистить");
    button(&window, 544, 408, 75, 25, "Выбрать");
    // Six buttons, all disabled, kept as a table; the loop creates them in the table's order,
    // which is not their order on screen (two rows, at tops 400 and 456).
    const struct {
        int left, top, width, height;
        const char* caption;
        bool enabled;
    } buttons[] = {
        {72, 400, 75, 33, "Одиночный вход", false},      {280, 456, 75, 33, "Закрыть выход", false},
        {176, 400, 75, 33, "Постоянный вход", false},    {280, 400, 75, 33, "Закрыть вход", false},
        {72, 456, 75, 33, "Одиночный выход", false},     {176, 456, 75, 33, "Постоянный выход", false},
    };
    for (const auto& b : buttons)
        button(&window, b.left, b.top, b.width, b.height, b.caption)->setEnabled(b.enabled);
    auto* ports = place<QComboBox>(&window, 496, 376, 145, 21);
    ports->setEditable(true);
    // The port list always holds COM1 to COM12, since nothing here lists the ports that exist.
    for (int i = 1; i <= 12; ++i) ports->addItem(QStringLiteral("COM%1").arg(i));
    button(&window, 656, 112, 105, 25, "Прошить ключи")->setEnabled(false);
    // Created and then hidden: it exists as a widget but is never drawn.
    place<QLineEdit>(&window, 632, 48, 121, 21)->setVisible(false);
    button(&window, 392, 400, 75, 33, "Отключить турникет")->setVisible(false);
    button(&window, 392, 456, 75, 33, "Включить турникет")->setVisible(false);
    button(&window, 648, 496, 107, 25, "Узнать версию")->setEnabled(false);
    button(&window, 648, 456, 105, 25, "Опросить турникет")->setEnabled(false);
    button(&window, 656, 80, 105, 25, "Загрузить ключ");
    place<QCheckBox>(&window, 48, 504, 113, 17, QStringLiteral("Стирать оценки"))->setVisible(false);
    button(&window, 520, 368, 105, 41, "Закрыть порт")->setVisible(false);
    // A read-only path field filled with a fixed file name.
    place<QLineEdit>(&window, 128, 16, 321, 21, QStringLiteral("C:\\proga.txt"))->setReadOnly(true);
    button(&window, 464, 16, 75, 25, "Выбрать");
    button(&window, 560, 16, 105, 25, "Прошить")->setEnabled(false);
    button(&window, 536, 488, 75, 41, "Проверить режим")->setEnabled(false);
    button(&window, 592, 144, 75, 49, "Сброс счета карт");
    button(&window, 600, 208, 121, 25, "Открыть калитку №1")->setEnabled(false);
    button(&window, 600, 240, 121, 25, "Закрыть калитку №1")->setEnabled(false);
    button(&window, 600, 272, 121, 25, "Открыть калитку №2")->setEnabled(false);
    button(&window, 600, 304, 121, 25, "Закрыть калитку №2")->setEnabled(false);
    // Mapping this window is the moment bench_startup stops its clock for this program.
    window.show();
    return app.exec();
}
