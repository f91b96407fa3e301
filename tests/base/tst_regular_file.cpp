// The regular-file check every reader makes before it opens a path.
#include <QtTest>

#include "non_regular_files.h"
#include "regular_file.h"

#include <filesystem>

namespace {
std::filesystem::path Path(const QString& path) {
    // The path is built from UTF-16, so a temporary directory with non-ASCII characters converts
    // without loss.
    return std::filesystem::path(path.toStdU16String());
}
} // namespace

class TestRegularFile : public QObject {
    Q_OBJECT

private slots:
    void regularFileAndLinkToOne() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("image.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An empty file counts as regular. Only the kind of file matters, not its size.
        f.close();
        QVERIFY(IsRegularFile(Path(file)));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(file, link));
        // The check follows a link, so a link to a regular file passes.
        QVERIFY2(IsRegularFile(Path(link)), "a link to a regular file is followed");
    }

    void notRegular() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<NonRegularFile> files = MakeNonRegularFiles(dir);
        // The helper gives no files where neither a FIFO nor /dev/zero can be made, and the test
        // is skipped there.
        if (files.isEmpty()) QSKIP("a FIFO or /dev/zero cannot be had here");
        for (const NonRegularFile& f : files)
            QVERIFY2(!IsRegularFile(Path(f.path)), f.kind);
        QVERIFY2(!IsRegularFile(Path(dir.filePath(QStringLiteral("missing")))), "missing");
        const QString dangling = dir.filePath(QStringLiteral("dangling"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), dangling));
        // Because links are followed, a link to a missing target is judged like the missing path
        // and refused.
        QVERIFY2(!IsRegularFile(Path(dangling)), "a link that leads nowhere");
        QVERIFY2(!IsRegularFile(std::filesystem::path()), "the empty path");
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
