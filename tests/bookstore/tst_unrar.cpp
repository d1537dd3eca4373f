// ExtractArchive on archives made by the tests' RAR writer.
#include "bookstore/unrar.h"
#include "rarwriter.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

RarEntry file(const QString &name, const QByteArray &data)
{
    RarEntry e;
    e.name = name;
    e.data = data;
    return e;
}

RarEntry directory(const QString &name)
{
    RarEntry e;
    e.name = name;
    e.kind = RarEntry::Kind::Directory;
    return e;
}

using Files = QMap<QString, QByteArray>;

// Every file under dir (relative path -> content), sub-folders included.
Files filesUnder(const QString &dir)
{
    Files out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(dir).relativeFilePath(path), f.readAll());
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const QString kTempName = QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp");

} // namespace

class TestUnrar : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_work;  // holds the archive; the destination is a folder of its own inside
    QString m_dest;

    QString archivePath() const { return m_work.filePath(QStringLiteral("book.rar")); }

    qint16 extract(const QByteArray &archive, const QString &password = {})
    {
        if (!writeFile(archivePath(), archive))
            return -100;
        return unrar::ExtractArchive(archivePath(), m_dest + QLatin1Char('/'), password);
    }

private slots:
    void init()
    {
        QVERIFY(m_work.isValid());
        m_dest = m_work.filePath(QStringLiteral("dest"));
        QDir(m_dest).removeRecursively();
        QVERIFY(QDir().mkpath(m_dest));
    }

    void extract_data()
    {
        QTest::addColumn<QList<RarEntry>>("entries");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("count");
        QTest::addColumn<Files>("files");

        QTest::newRow("one entry") << QList<RarEntry>{file(kTempName, "text of the book\r\n")} << QString() << 1
                                   << Files{{kTempName, "text of the book\r\n"}};
        QTest::newRow("several entries")
                << QList<RarEntry>{file(QStringLiteral("a.txt"), "A"), file(QStringLiteral("b.txt"), "BB"),
                                   file(QStringLiteral("c.txt"), "CCC")}
                << QString() << 3 << Files{{"a.txt", "A"}, {"b.txt", "BB"}, {"c.txt", "CCC"}};
        QTest::newRow("empty entry") << QList<RarEntry>{file(QStringLiteral("empty.txt"), QByteArray())} << QString()
                                     << 1 << Files{{"empty.txt", QByteArray()}};
        QTest::newRow("cyrillic name")
                << QList<RarEntry>{file(QStringLiteral("Гоголь Н. - Нос.[7].txt"), "nose")} << QString() << 1
                << Files{{QStringLiteral("Гоголь Н. - Нос.[7].txt"), "nose"}};
        QTest::newRow("sub-folder entry skipped")
                << QList<RarEntry>{directory(QStringLiteral("sub")), file(QStringLiteral("sub/inner.txt"), "in"),
                                   file(QStringLiteral("top.txt"), "top")}
                << QString() << 1 << Files{{"top.txt", "top"}};
        QTest::newRow("unsafe names skipped")
                << QList<RarEntry>{file(QStringLiteral("../x"), "up"), file(QStringLiteral("a/b"), "slash"),
                                   file(QStringLiteral("a\\b"), "backslash"), file(QStringLiteral("C:x"), "drive"),
                                   file(QStringLiteral(".."), "dots"), file(QStringLiteral("/abs"), "root"),
                                   file(QStringLiteral("ok.txt"), "ok")}
                << QString() << 1 << Files{{"ok.txt", "ok"}};
        RarEntry locked = file(QStringLiteral("locked.txt"), "secret");
        locked.encrypted = true;
        QTest::newRow("encrypted entry skipped")
                << QList<RarEntry>{locked, file(QStringLiteral("open.txt"), "open")} << QString() << 1
                << Files{{"open.txt", "open"}};
        RarEntry link;
        link.name = QStringLiteral("link.txt");
        link.kind = RarEntry::Kind::Symlink;
        link.data = "/etc/passwd";
        QTest::newRow("symlink entry skipped") << QList<RarEntry>{link} << QString() << 0 << Files{};
        RarEntry shortEntry = file(QStringLiteral("short.txt"), "only ten b");
        shortEntry.declaredSize = 4000;
        QTest::newRow("entry shorter than declared: removed, not counted")
                << QList<RarEntry>{shortEntry} << QString() << 0 << Files{};
        QTest::newRow("password on a plain archive")
                << QList<RarEntry>{file(QStringLiteral("p.txt"), "plain")} << QStringLiteral("secret") << 1
                << Files{{"p.txt", "plain"}};
        QTest::newRow("no entries") << QList<RarEntry>{} << QString() << 0 << Files{};
    }

    void extract()
    {
        QFETCH(QList<RarEntry>, entries);
        QFETCH(QString, password);
        QFETCH(int, count);
        QFETCH(Files, files);

        QCOMPARE(int(extract(makeRar(entries), password)), count);
        QCOMPARE(filesUnder(m_dest), files);
        // Nothing lands beside the destination either.
        QCOMPARE(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("book.rar"), QStringLiteral("dest")}));
    }

    void notAnArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>Not found</body></html>\n");
        QTest::newRow("empty file") << QByteArray();
    }

    void notAnArchive()
    {
        QFETCH(QByteArray, bytes);
        const qint16 r = extract(bytes);
        QCOMPARE(int(r), -1);
        QVERIFY(filesUnder(m_dest).isEmpty());
    }

    void missingArchive_isMinusOne()
    {
        QCOMPARE(int(unrar::ExtractArchive(m_work.filePath(QStringLiteral("nothing.rar")), m_dest + QLatin1Char('/'),
                                           QString())),
                 -1);
    }

    // An archive cut anywhere gives no false success: only the entries that came through whole
    // are counted and left on disk.
    void truncatedArchive_data()
    {
        QTest::addColumn<int>("keep");  // bytes kept; negative = counted from the end
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("files");
        // Layout: marker 7, main header 13, then "first.txt" (32 + 9 header, 4000 data) and
        // "second.txt" (32 + 10 header, 4000 data), end block 7.
        QTest::newRow("marker only") << 7 << 0 << QStringList{};
        QTest::newRow("inside the main header") << 15 << 0 << QStringList{};
        QTest::newRow("inside the first header") << 40 << 0 << QStringList{};
        QTest::newRow("inside the first entry's data") << 20 + 41 + 2000 << 0 << QStringList{};
        QTest::newRow("inside the second entry's data") << -2007 << 1 << QStringList{"first.txt"};
        QTest::newRow("without the end block") << -7 << 2 << QStringList{"first.txt", "second.txt"};
    }

    void truncatedArchive()
    {
        QFETCH(int, keep);
        QFETCH(int, count);
        QFETCH(QStringList, files);
        const QByteArray full = makeRar({file(QStringLiteral("first.txt"), QByteArray(4000, 'a')),
                                         file(QStringLiteral("second.txt"), QByteArray(4000, 'b'))});
        const qint16 r = extract(full.left(keep >= 0 ? keep : full.size() + keep));
        QCOMPARE(int(r), count);
        QCOMPARE(filesUnder(m_dest).keys(), files);
    }

    // A file already under an entry's name is the user's: it is neither replaced nor followed
    // when it is a symlink.
    void existingNames_areNotWrittenThrough()
    {
        const QString outside = m_work.filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, "outside"));
        QVERIFY(QFile::link(outside, m_dest + QStringLiteral("/link.txt")));
        QVERIFY(writeFile(m_dest + QStringLiteral("/mine.txt"), "mine"));

        const qint16 r = extract(makeRar({file(QStringLiteral("link.txt"), "evil"),
                                          file(QStringLiteral("mine.txt"), "theirs"),
                                          file(QStringLiteral("new.txt"), "new")}));
        QCOMPARE(int(r), 1);
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("outside"));
        const Files files = filesUnder(m_dest);
        QCOMPARE(files.value(QStringLiteral("mine.txt")), QByteArray("mine"));
        QCOMPARE(files.value(QStringLiteral("new.txt")), QByteArray("new"));
    }
};

QTEST_GUILESS_MAIN(TestUnrar)
#include "tst_unrar.moc"
