// The firmware image reader: line ends, digits, refusals and what a refusal
// leaves in the store. Every accepted or refused text is read three ways: whole,
// one byte at a time, and from a file.
#include "firmware_image.h"
#include "loader_texts.h"
#include "non_regular_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>

Q_DECLARE_METATYPE(ImageReadResult)

namespace {

enum class Case { Upper, Lower, Mixed };

// Byte p of line n in the test images: every line and position differ, and all
// 256 values turn up, so both digits of every letter are exercised.
std::uint8_t Pattern(int seed, int line, int pos) {
    return std::uint8_t(seed * 101 + line * 31 + pos * 7 + 1);
}

QByteArray HexLine(int seed, int line, Case digits = Case::Upper) {
    QByteArray out;
    for (int pos = 0; pos < kBlockBytes; ++pos) {
        QByteArray pair = QByteArray::number(Pattern(seed, line, pos), 16).rightJustified(2, '0');
        const int mix = digits == Case::Mixed ? pos % 4 : digits == Case::Upper ? 0 : 1;
        if (mix == 0 || mix == 2) // "AB", "Ab"
            pair[0] = char(std::toupper(uchar(pair[0])));
        if (mix == 0 || mix == 3) // "AB", "aB"
            pair[1] = char(std::toupper(uchar(pair[1])));
        out += pair;
    }
    return out;
}

// Lines 0..count-1 of an image, each ended by eol; the last one by lastEol.
QByteArray ImageText(int seed, int count, QByteArray eol = "\n", QByteArray lastEol = "\n",
                     Case digits = Case::Upper) {
    QByteArray out;
    for (int n = 0; n < count; ++n)
        out += HexLine(seed, n, digits) + (n + 1 < count ? eol : lastEol);
    return out;
}

QString Result(ImageReadResult r) {
    return QString::fromUtf8(ImageReadMessage(r).data(), qsizetype(ImageReadMessage(r).size()))
        .prepend(QString::number(int(r)) + QLatin1Char(' '));
}

QString Hex(const QByteArray& b, int max = 24) {
    return QString::fromLatin1(b.left(max).toHex(' ').toUpper()) + (b.size() > max ? " ..." : "");
}

// Lines 0..count-1 of the store hold the pattern of seed.
bool HoldsPattern(const FirmwareImage& image, int seed, int count, QString& why) {
    for (int n = 0; n < count; ++n)
        for (int pos = 0; pos < kBlockBytes; ++pos)
            if (image.At(n, pos) != Pattern(seed, n, pos)) {
                why = QStringLiteral("line %1 byte %2: actual %3, expected %4")
                          .arg(n)
                          .arg(pos)
                          .arg(image.At(n, pos), 2, 16, QLatin1Char('0'))
                          .arg(Pattern(seed, n, pos), 2, 16, QLatin1Char('0'));
                return false;
            }
    return true;
}

#define VERIFY_PATTERN(image, seed, count)                                                         \
    do {                                                                                           \
        QString why_;                                                                              \
        QVERIFY2(HoldsPattern((image), (seed), (count), why_), qPrintable(why_));                  \
    } while (0)

struct ReadOutcome {
    ImageReadResult result;
    int blockCount;
    int blockIndex;
    int refusedLine = -1;
};

// A previous reading left these; a refusal must not touch them.
constexpr int kOldCount = 77;
constexpr int kOldIndex = 5;

ReadOutcome ReadWhole(const QByteArray& text, FirmwareImage& image) {
    ReadOutcome out{ImageReadResult::Ok, kOldCount, kOldIndex};
    out.result = ParseFirmwareText(std::string_view(text.constData(), std::size_t(text.size())),
                                   image, out.blockCount, out.blockIndex, &out.refusedLine);
    return out;
}

ReadOutcome ReadByteByByte(const QByteArray& text, FirmwareImage& image) {
    FirmwareTextParser parser(image);
    for (char ch : text)
        parser.Feed(std::string_view(&ch, 1));
    const ImageReadResult result = parser.Finish();
    return {result, result == ImageReadResult::Ok ? parser.LinesStored() : kOldCount,
            result == ImageReadResult::Ok ? 0 : kOldIndex, parser.RefusedLine()};
}

ReadOutcome ReadFromFile(const QByteArray& text, FirmwareImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("proga.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the test file");
    file.close();
    ReadOutcome out{ImageReadResult::Ok, kOldCount, kOldIndex};
    out.result = ReadFirmwareFile(path.toStdString(), image, out.blockCount, out.blockIndex,
                                  &out.refusedLine);
    return out;
}

using Reader = std::function<ReadOutcome(const QByteArray&, FirmwareImage&)>;
const std::pair<const char*, Reader> kReaders[] = {
    {"whole text", ReadWhole},
    {"byte by byte", ReadByteByByte},
    {"from a file", ReadFromFile},
};

} // namespace

class TestFirmwareImage : public QObject {
    Q_OBJECT

private slots:
    void parseHexPair_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("value"); // the byte, or the untouched 0x5C on error
        QTest::newRow("00") << QByteArray("00") << false << 0x00;
        QTest::newRow("a5 lower") << QByteArray("a5") << false << 0xA5;
        QTest::newRow("A5 upper") << QByteArray("A5") << false << 0xA5;
        QTest::newRow("fF mixed") << QByteArray("fF") << false << 0xFF;
        QTest::newRow("Fe mixed") << QByteArray("Fe") << false << 0xFE;
        QTest::newRow("90 high digit first") << QByteArray("90") << false << 0x90;
        QTest::newRow("09") << QByteArray("09") << false << 0x09;
        QTest::newRow("empty: first digit missing") << QByteArray() << true << 0x5C;
        QTest::newRow("one digit: second missing") << QByteArray("7") << true << 0x5C;
        QTest::newRow("three digits: too long") << QByteArray("123") << true << 0x5C;
        QTest::newRow("G first") << QByteArray("G0") << true << 0x5C;
        QTest::newRow("g second") << QByteArray("0g") << true << 0x5C;
        QTest::newRow("blank first") << QByteArray(" 1") << true << 0x5C;
        QTest::newRow("blank second") << QByteArray("1 ") << true << 0x5C;
        QTest::newRow("x of 0x") << QByteArray("0x") << true << 0x5C;
        QTest::newRow("zero byte") << QByteArray("1\x00", 2) << true << 0x5C;
        QTest::newRow("Ctrl-Z") << QByteArray("\x1A" "0") << true << 0x5C;
        QTest::newRow("colon after 9") << QByteArray(":0") << true << 0x5C;
        QTest::newRow("at sign before A") << QByteArray("@0") << true << 0x5C;
        QTest::newRow("backtick before a") << QByteArray("`0") << true << 0x5C;
    }
    void parseHexPair() {
        QFETCH(QByteArray, text);
        QFETCH(bool, error);
        QFETCH(int, value);
        std::uint8_t actual = 0x5C;
        bool actualError = !error; // must be written either way
        // The text is a view into longer memory holding more digits: only the
        // view's own characters may count.
        const QByteArray memory = text + "55";
        ParseHexPair(std::string_view(memory.constData(), std::size_t(text.size())), actual,
                     actualError);
        QVERIFY2(actualError == error, qPrintable(Hex(text)));
        QVERIFY2(actual == value, qPrintable(QStringLiteral("text [%1]: actual %2, expected %3")
                                                 .arg(Hex(text))
                                                 .arg(actual, 2, 16, QLatin1Char('0'))
                                                 .arg(value, 2, 16, QLatin1Char('0'))));
    }

    void messages_data() {
        QTest::addColumn<ImageReadResult>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("ok") << ImageReadResult::Ok << QString();
        QTest::newRow("empty path") << ImageReadResult::EmptyPath << "Не указаны файлы!!!";
        QTest::newRow("cannot read") << ImageReadResult::CannotRead
                                     << "Не возможно прочитать файл!!!";
        QTest::newRow("bad length") << ImageReadResult::BadLength << "Левый файл!!!";
        QTest::newRow("bad format") << ImageReadResult::BadFormat << "Неверный формат файла!!!";
        QTest::newRow("too many lines") << ImageReadResult::TooManyLines
                                        << "Слишком много строк в файле!!!";
        QTest::newRow("no lines") << ImageReadResult::NoLines << "Файл пуст!!!";
        QTest::newRow("read error") << ImageReadResult::ReadError << "Ошибка чтения файла!!!";
    }
    void messages() {
        QFETCH(ImageReadResult, result);
        QFETCH(QString, message);
        const std::string_view text = ImageReadMessage(result);
        QCOMPARE(QString::fromUtf8(text.data(), qsizetype(text.size())), message);
    }

    void storeLayout() {
        // Byte p of line n is column n of row p.
        FirmwareImage image;
        image.Set(3, 7, 0xAB);
        QCOMPARE(int(image.At(3, 7)), 0xAB);
        QCOMPARE(int(image.Row(7)[3]), 0xAB);
        QCOMPARE(int(image.At(4, 7)), 0);
        QCOMPARE(int(image.At(3, 8)), 0);
        QCOMPARE(int(image.At(7, 3)), 0);
        QCOMPARE(int(image.Line(3)[7]), 0xAB);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, image.Set(256, 0, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, image.At(0, 268));
        // A block is taken out whole: line 255 is the last there is.
        image.Set(255, 267, 0x5A);
        QCOMPARE(int(image.Line(255)[267]), 0x5A);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, image.Line(256));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, image.Line(-1));
    }

    void accepted_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("reader");
        struct Row {
            const char* name;
            QByteArray text;
            int lines;
        };
        const Row rows[] = {
            {"LF", ImageText(1, 3), 3},
            {"CR LF", ImageText(1, 3, "\r\n", "\r\n"), 3},
            {"LF, last line without line end", ImageText(1, 3, "\n", ""), 3},
            {"CR LF, last line without line end", ImageText(1, 3, "\r\n", ""), 3},
            {"LF and Ctrl-Z after the last", ImageText(1, 3, "\n", "\n\x1A"), 3},
            {"CR LF and Ctrl-Z after the last", ImageText(1, 3, "\r\n", "\r\n\x1A"), 3},
            {"LF and CR LF mixed", ImageText(1, 2, "\r\n", "\n") + HexLine(1, 2) + "\r\n", 3},
            {"lower-case digits", ImageText(1, 3, "\n", "\n", Case::Lower), 3},
            {"mixed-case digits", ImageText(1, 3, "\r\n", "\r\n", Case::Mixed), 3},
            {"lone CR inside a line is dropped",
             HexLine(1, 0).insert(100, '\r') + "\n" + ImageText(1, 3).mid(537), 3},
            {"lone CR ending the last line is dropped", ImageText(1, 3, "\n", "\r"), 3},
            {"CR CR LF", ImageText(1, 3, "\r\r\n", "\r\r\n"), 3},
            {"one line", ImageText(1, 1), 1},
            {"256 lines, the most", ImageText(1, 256), 256},
            {"256 lines and Ctrl-Z", ImageText(1, 256, "\r\n", "\r\n\x1A"), 256},
            // Padding to a record size, as old editors and transfer programs do.
            {"two Ctrl-Z after the last", ImageText(1, 2) + "\x1A\x1A", 2},
            {"padded to 128 bytes", ImageText(1, 1, "\r\n", "\r\n") + QByteArray(128 - 538 % 128, '\x1A'), 1},
            // The end mark ends the file when only padding follows it.
            {"Ctrl-Z then CR LF", ImageText(1, 2, "\r\n", "\r\n") + "\x1A\r\n", 2},
            {"Ctrl-Z then a line end", ImageText(1, 2) + "\x1A\n", 2},
            {"Ctrl-Z padding then a zero byte", ImageText(1, 2) + QByteArray("\x1A\x1A\0", 3), 2},
            {"Ctrl-Z then every kind of padding",
             ImageText(1, 2, "\r\n", "\r\n") + QByteArray("\x1A\r\n\0 \t\x1A\n\n  \r\n\0", 14), 2},
            {"256 lines and 10,000 bytes of padding",
             ImageText(1, 256, "\r\n", "\r\n") + QByteArray(10'000, '\x1A'), 256},
            {"256 lines and padding up to the bound",
             ImageText(1, 256) + "\x1A" + QByteArray(int(kMaxEndPadding), '\0'), 256},
            // Dropped CRs do not count against the text's bounds.
            {"256 lines, each ended by 20 CRs and LF",
             ImageText(1, 256, QByteArray(20, '\r') + "\n", QByteArray(20, '\r') + "\n"), 256},
        };
        for (const Row& row : rows)
            for (int r = 0; r < 3; ++r)
                QTest::addRow("%s, %s", row.name, kReaders[r].first) << row.text << row.lines << r;
    }
    void accepted() {
        QFETCH(QByteArray, text);
        QFETCH(int, lines);
        QFETCH(int, reader);
        FirmwareImage image;
        const ReadOutcome out = kReaders[reader].second(text, image);
        QVERIFY2(out.result == ImageReadResult::Ok, qPrintable(Result(out.result)));
        QCOMPARE(out.blockCount, lines);
        QCOMPARE(out.blockIndex, 0);
        VERIFY_PATTERN(image, 1, lines);
        // Nothing beyond the file's lines was written.
        if (lines < kMaxBlocks)
            for (int pos = 0; pos < kBlockBytes; ++pos)
                QCOMPARE(int(image.At(lines, pos)), 0);
    }

    void sameDigitsAnyCase() {
        // "a5" and "A5" both give 0xA5.
        QByteArray upper = QByteArray("A5").repeated(kBlockBytes);
        QByteArray lower = QByteArray("a5").repeated(kBlockBytes);
        QByteArray mixed = QByteArray("a5A5").repeated(kBlockBytes / 2);
        FirmwareImage image;
        int count = 0, index = 0;
        QVERIFY(ParseFirmwareText((upper + "\n" + lower + "\n" + mixed).toStdString(), image, count,
                                  index) == ImageReadResult::Ok);
        QCOMPARE(count, 3);
        for (int n = 0; n < 3; ++n)
            for (int pos = 0; pos < kBlockBytes; ++pos)
                QCOMPARE(int(image.At(n, pos)), 0xA5);
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ImageReadResult>("expected");
        QTest::addColumn<int>("reader");
        const QByteArray good = HexLine(1, 0);
        QByteArray withSpace = good;
        withSpace[300] = ' ';
        QByteArray withG = good;
        withG[1] = 'G';
        QByteArray withCtrlZ = good;
        withCtrlZ[10] = '\x1A';
        QByteArray withZero = good;
        withZero[535] = '\0';
        QByteArray withHighByte = good;
        withHighByte[200] = '\xD0';
        QByteArray with0x = good;
        with0x.replace(0, 2, "0x");
        struct Row {
            const char* name;
            QByteArray text;
            ImageReadResult expected;
        };
        const ImageReadResult len = ImageReadResult::BadLength;
        const ImageReadResult fmt = ImageReadResult::BadFormat;
        const ImageReadResult aft = ImageReadResult::TextAfterEndMark;
        const Row rows[] = {
            {"535 characters", good.left(535) + "\n", len},
            {"537 characters", good + "0\n", len},
            {"537 characters, last line without line end", ImageText(1, 2) + good + "0", len},
            {"trailing space", good + " \n", len},
            {"trailing space before CR LF", good + " \r\n", len},
            {"blank line first", "\n" + ImageText(1, 2), len},
            {"blank line in the middle", ImageText(1, 1) + "\n" + ImageText(1, 1), len},
            {"blank line at the end", ImageText(1, 2) + "\n", len},
            {"blank CR LF line at the end", ImageText(1, 2, "\r\n", "\r\n") + "\r\n", len},
            {"only a line end", "\n", len},
            {"only a CR", "\r", len},
            {"CR after the last line end", ImageText(1, 2) + "\r", len},
            {"Ctrl-Z ending the last line without line end", ImageText(1, 2, "\n", "") + "\x1A",
             len},
            {"CR then Ctrl-Z starts a line", ImageText(1, 2) + "\r\x1A", len},
            {"endless CR", QByteArray(int(kMaxImageCRs) + 1, '\r'), len},
            {"256 lines then endless CR", ImageText(1, 256) + QByteArray(int(kMaxImageCRs) + 1, '\r'), len},
            {"536 with a space", withSpace + "\n", fmt},
            {"536 with a G", withG + "\n", fmt},
            {"536 with a Ctrl-Z inside", withCtrlZ + "\n", fmt},
            {"536 with a zero byte", withZero + "\n", fmt},
            {"536 with a non-ASCII byte", withHighByte + "\n", fmt},
            {"536 with a 0x prefix", with0x + "\n", fmt},
            {"length decides before digits", withG + "0\n", len},
            {"first failing line decides: length", ImageText(1, 1) + good.left(10) + "\n" + withG,
             len},
            {"first failing line decides: format", ImageText(1, 1) + withG + "\n" + "00\n", fmt},
            {"257 lines", ImageText(1, 257), ImageReadResult::TooManyLines},
            {"257 lines, the last without line end", ImageText(1, 257, "\n", ""),
             ImageReadResult::TooManyLines},
            {"300 lines", ImageText(1, 300), ImageReadResult::TooManyLines},
            {"257th line of wrong length: length first", ImageText(1, 256) + "00\n", len},
            {"256 lines and a blank line", ImageText(1, 256) + "\n", len},
            // After the end mark only padding: anything else means the mark
            // was no end, a stray Ctrl-Z in front of more lines.
            {"Ctrl-Z at the start of line 2 of 3",
             ImageText(1, 1) + "\x1A" + HexLine(1, 1) + "\n" + HexLine(1, 2) + "\n", aft},
            {"Ctrl-Z alone on line 2, then line 3", ImageText(1, 1, "\r\n", "\r\n") + "\x1A\r\n" + ImageText(1, 1), aft},
            {"Ctrl-Z then text", ImageText(1, 2) + "\x1A" "end of transfer", aft},
            {"Ctrl-Z padding then a letter", ImageText(1, 2) + "\x1A\x1A\x1A" "A", aft},
            {"Ctrl-Z then a line too long", ImageText(1, 1) + "\x1A" + HexLine(9, 1) + "00\n", aft},
            {"only a Ctrl-Z, then a line", "\x1A" + ImageText(1, 1), aft},
            {"padding one byte past the bound",
             ImageText(1, 2) + "\x1A" + QByteArray(int(kMaxEndPadding) + 1, '\x1A'), len},
            {"empty file", QByteArray(), ImageReadResult::NoLines},
            {"only a Ctrl-Z", "\x1A", ImageReadResult::NoLines},
            {"only Ctrl-Z padding", QByteArray(128, '\x1A'), ImageReadResult::NoLines},
        };
        for (const Row& row : rows)
            for (int r = 0; r < 3; ++r)
                QTest::addRow("%s, %s", row.name, kReaders[r].first)
                    << row.text << row.expected << r;
    }
    void refused() {
        QFETCH(QByteArray, text);
        QFETCH(ImageReadResult, expected);
        QFETCH(int, reader);
        FirmwareImage image;
        const ReadOutcome out = kReaders[reader].second(text, image);
        QVERIFY2(out.result == expected, qPrintable(QStringLiteral("text [%1]: actual %2, expected %3")
                                                        .arg(Hex(text), Result(out.result),
                                                             Result(expected))));
        QCOMPARE(out.blockCount, kOldCount);
        QCOMPARE(out.blockIndex, kOldIndex);
    }

    void refusedFileKeepsWhatItParsed() {
        // File A of 3 lines is read; file B's line 0 is good, its line 1 has a G in
        // pair 100. B's line 0 and line 1 up to pair 99 replace A's; the rest is A's.
        FirmwareImage image;
        int count = 0, index = 0;
        QVERIFY(ParseFirmwareText(ImageText(1, 3).toStdString(), image, count, index) ==
                ImageReadResult::Ok);
        QByteArray bad = HexLine(2, 1);
        bad[201] = 'G';
        index = 9; // as if a loading had moved on
        const QByteArray fileB = HexLine(2, 0) + "\n" + bad + "\n" + HexLine(2, 2) + "\n";
        QVERIFY(ParseFirmwareText(fileB.toStdString(), image, count, index) ==
                ImageReadResult::BadFormat);
        QCOMPARE(count, 3);
        QCOMPARE(index, 9);
        VERIFY_PATTERN(image, 2, 1);
        for (int pos = 0; pos < kBlockBytes; ++pos) {
            const int seed = pos < 100 ? 2 : 1;
            QCOMPARE(int(image.At(1, pos)), int(Pattern(seed, 1, pos)));
            QCOMPARE(int(image.At(2, pos)), int(Pattern(1, 2, pos)));
        }
    }

    void tooManyLinesStoresNothingBeyond256() {
        // A 5-line file, then one of 256 lines of 0x22 and a 257th of 0xEE. The
        // 257th has no room: it is refused unread, and no 0xEE lands anywhere
        // (in this layout a column 256 would be column 0 of the next row).
        FirmwareImage image;
        int count = 0, index = 0;
        QVERIFY(ParseFirmwareText(ImageText(1, 5).toStdString(), image, count, index) ==
                ImageReadResult::Ok);
        QCOMPARE(count, 5);
        const QByteArray line22 = QByteArray("22").repeated(kBlockBytes) + "\r\n";
        const QByteArray lineEE = QByteArray("EE").repeated(kBlockBytes) + "\r\n";
        for (const auto& [name, read] : kReaders) {
            const ReadOutcome out = read(line22.repeated(256) + lineEE, image);
            QVERIFY2(out.result == ImageReadResult::TooManyLines, name);
            QCOMPARE(out.blockCount, kOldCount);
            for (int n = 0; n < kMaxBlocks; ++n)
                for (int pos = 0; pos < kBlockBytes; ++pos)
                    if (image.At(n, pos) != 0x22)
                        QFAIL(qPrintable(QStringLiteral("%1: line %2 byte %3 is %4, expected 22")
                                             .arg(name)
                                             .arg(n)
                                             .arg(pos)
                                             .arg(image.At(n, pos), 2, 16, QLatin1Char('0'))));
        }
        QCOMPARE(count, 5);
    }

    void parserStopsAtFirstRefusal() {
        // A line is refused at its 537th character; nothing after it is looked at.
        FirmwareImage image;
        FirmwareTextParser parser(image);
        const QByteArray line = HexLine(1, 0);
        QVERIFY(parser.Feed(line.toStdString()));
        QVERIFY(!parser.Feed("0"));
        QVERIFY(parser.Result() == ImageReadResult::BadLength);
        QVERIFY(!parser.Feed("\n"));
        QVERIFY(parser.Finish() == ImageReadResult::BadLength);
        QCOMPARE(parser.LinesStored(), 0);
    }

    void hugeLineIsRefusedAsBadLength() {
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex;
        const std::string text(8 * 1024 * 1024, 'A');
        QVERIFY(ParseFirmwareText(text, image, count, index) == ImageReadResult::BadLength);
        QCOMPARE(count, kOldCount);
        QVERIFY(ReadFromFile(QByteArray::fromStdString(text), image).result ==
                ImageReadResult::BadLength);
    }

    void emptyPath() {
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex;
        QVERIFY(ReadFirmwareFile("", image, count, index) == ImageReadResult::EmptyPath);
        QCOMPARE(count, kOldCount);
        QCOMPARE(index, kOldIndex);
    }

    void missingFile() {
        QTemporaryDir dir;
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex;
        const QString path = dir.filePath(QStringLiteral("no-such-file.txt"));
        QVERIFY(ReadFirmwareFile(path.toStdString(), image, count, index) ==
                ImageReadResult::CannotRead);
        QCOMPARE(count, kOldCount);
        QCOMPARE(index, kOldIndex);
    }

    void notRegularFileIsRefusedAtOnce() {
        // A FIFO, /dev/zero and a folder: "Не возможно прочитать файл!!!".
        QTemporaryDir dir;
        const QList<NonRegularFile> files = MakeNonRegularFiles(dir);
        if (files.isEmpty())
            QSKIP("no FIFO or /dev/zero here");
        for (const NonRegularFile& f : files) {
            FirmwareImage image;
            int count = kOldCount, index = kOldIndex;
            const ImageReadResult result =
                ReadFirmwareFile(std::filesystem::path(f.path.toStdU16String()), image, count, index);
            QVERIFY2(result == ImageReadResult::CannotRead, qPrintable(f.kind + (": " + Result(result))));
            QCOMPARE(count, kOldCount);
            QCOMPARE(index, kOldIndex);
        }
    }

    void paddingAfterTheEndMarkIsBounded() {
        // 256 good lines, the end mark, then 4 MB of padding and text: the
        // padding is read only up to its bound, and the file is refused there
        // (naming the line it reached) instead of being read to its end.
        class CountingFile : public ImageFile {
        public:
            explicit CountingFile(QByteArray text) : text_(std::move(text)) {}
            long long Read(char* buffer, std::size_t size) override {
                const qsizetype n = std::min(qsizetype(size), text_.size() - at_);
                std::memcpy(buffer, text_.constData() + at_, std::size_t(n));
                at_ += n;
                handedOut += n;
                return n;
            }
            bool Rewind() override {
                at_ = 0;
                return true;
            }
            qsizetype handedOut = 0;

        private:
            QByteArray text_;
            qsizetype at_ = 0;
        };
        const QByteArray lines = ImageText(1, 256, "\r\n", "\r\n");
        CountingFile file(lines + QByteArray(4 * 1024 * 1024, '\x1A') + "more text\n");
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex, line = 0;
        const ImageReadResult result = ReadFirmwareImage(file, image, count, index, &line);
        QVERIFY2(result == ImageReadResult::BadLength, qPrintable(Result(result)));
        QCOMPARE(line, 257);
        QCOMPARE(count, kOldCount);
        VERIFY_PATTERN(image, 1, 256);
        // The probe's first line, then the lines, the bound and at most one
        // read beyond.
        QVERIFY2(file.handedOut <= kLineChars + 2 + lines.size() + qsizetype(kMaxEndPadding) + 1 + 4096,
                 qPrintable(QString::number(file.handedOut)));
    }

    // The line a refusal names, counted from 1 in the text as an editor
    // shows it; after the end mark, the line of the first byte that is not
    // padding.
    void refusalNamesItsLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ImageReadResult>("expected");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("reader");
        QByteArray withG = HexLine(1, 1);
        withG[41] = 'G';
        struct Row {
            const char* name;
            QByteArray text;
            ImageReadResult expected;
            int line;
        };
        const ImageReadResult aft = ImageReadResult::TextAfterEndMark;
        const Row rows[] = {
            {"stray Ctrl-Z first on line 2 of 3", ImageText(1, 1) + "\x1A" + ImageText(1, 2), aft, 2},
            {"stray Ctrl-Z, CR LF ends", ImageText(1, 1, "\r\n", "\r\n") + "\x1A" + ImageText(1, 2, "\r\n", "\r\n"),
             aft, 2},
            {"Ctrl-Z alone on line 3, a line after it",
             ImageText(1, 2, "\r\n", "\r\n") + "\x1A\r\n" + HexLine(1, 2) + "\r\n", aft, 4},
            {"Ctrl-Z, blank lines, then a letter", ImageText(1, 1) + "\x1A\n\n \nx", aft, 5},
            {"only a Ctrl-Z, then a line", "\x1A" + ImageText(1, 1), aft, 1},
            {"a short line 3", ImageText(1, 2) + "00\n", ImageReadResult::BadLength, 3},
            {"a G on line 2", ImageText(1, 1) + withG + "\n", ImageReadResult::BadFormat, 2},
            {"line 257", ImageText(1, 257), ImageReadResult::TooManyLines, 257},
            {"accepted: none", ImageText(1, 2) + "\x1A\r\n", ImageReadResult::Ok, 0},
            {"no lines: none", QByteArray("\x1A\x1A"), ImageReadResult::NoLines, 0},
        };
        for (const Row& row : rows)
            for (int r = 0; r < 3; ++r)
                QTest::addRow("%s, %s", row.name, kReaders[r].first)
                    << row.text << row.expected << row.line << r;
    }
    void refusalNamesItsLine() {
        QFETCH(QByteArray, text);
        QFETCH(ImageReadResult, expected);
        QFETCH(int, line);
        QFETCH(int, reader);
        FirmwareImage image;
        const ReadOutcome out = kReaders[reader].second(text, image);
        QVERIFY2(out.result == expected, qPrintable(Result(out.result)));
        QCOMPARE(out.refusedLine, line);
    }

    void strayCtrlZLoadsNothing() {
        // The stray mark in front of line 2 must not leave a 1-block image
        // behind as if it were the whole file: BlockCount stays as it was.
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex;
        const QByteArray text = ImageText(1, 1) + "\x1A" + ImageText(1, 2).mid(kLineChars + 1);
        QVERIFY(ParseFirmwareText(text.toStdString(), image, count, index) ==
                ImageReadResult::TextAfterEndMark);
        QCOMPARE(count, kOldCount);
        QCOMPARE(index, kOldIndex);
        QCOMPARE(QByteArray(ImageReadMessage(ImageReadResult::TextAfterEndMark).data()),
                 QByteArray("Левый файл!!!"));
    }

    void unreadableFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ImageText(1, 1));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("this account reads files without read permission");
        FirmwareImage image;
        int count = kOldCount, index = kOldIndex;
        QVERIFY(ReadFirmwareFile(path.toStdString(), image, count, index) ==
                ImageReadResult::CannotRead);
        QCOMPARE(count, kOldCount);
    }

    void nonAsciiPath() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("прошивка.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ImageText(1, 2));
        file.close();
        FirmwareImage image;
        int count = 0, index = 3;
        QVERIFY(ReadFirmwareFile(std::filesystem::path(path.toStdU16String()), image, count,
                                 index) == ImageReadResult::Ok);
        QCOMPARE(count, 2);
        QCOMPARE(index, 0);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmware_image.moc"
