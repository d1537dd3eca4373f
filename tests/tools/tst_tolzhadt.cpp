// The bundled converter, run as a program on list files the export's own writer makes; its
// archives are read back by libarchive (bsdtar) and lhasa (lha).
#include "collection.h"
#include "export/listfile.h"
#include "huffman.h"
#include "lzhreaders.h"
#include "platform/tempfiles.h"
#include "testfiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

// One book of a test. An empty method leaves the choice to the converter: verifyArchive then skips
// the method check but still compares size, CRC and bytes.
struct Member {
    QString name;
    QByteArray bytes;
    QByteArray method; // the one the converter should choose
};

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Text that reads like a book: sentences drawn from a few dozen words, in the list's encoding.
QByteArray bookText(qint64 size, quint32 seed)
{
    // Duplicates such as "не" and "в" are harmless, as the list only has to give text that packs
    // well.
    static const char *const words[] = {
            "князь",    "Андрей",   "вечер",   "над",        "рекой",  "стоял",    "туман",    "и",
            "в",        "доме",     "пахло",   "хлебом",     "она",    "долго",    "смотрела", "в",
            "окно",     "не",       "решаясь", "заговорить", "дорога", "шла",      "через",    "лес",
            "колеса",   "скрипели", "на",      "корнях",     "никто",  "не",       "знал",     "чем",
            "кончится", "разговор", "утром",   "пришло",     "письмо", "которого", "ждали",    "давно",
            "Наташа",   "Пьер",     "сказал",  "тихо"};
    // A fixed seed gives the same bytes on each run, so a failing row can be repeated.
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(int(size) + 64);
    while (out.size() < size) {
        // bounded(10) gives 0 to 9, so a sentence has 4 to 13 words and is never empty, which the
        // access to sentence[0] below relies on.
        const int n = 4 + int(rng.bounded(10));
        QString sentence;
        for (int i = 0; i < n; ++i) {
            if (i)
                sentence += QLatin1Char(' ');
            sentence += str(words[rng.bounded(int(sizeof words / sizeof *words))]);
        }
        sentence[0] = sentence[0].toUpper();
        out += sentence.toUtf8() + (rng.bounded(6) == 0 ? ".\r\n" : ". ");
    }
    // The loop overshoots by part of a sentence. The cut makes the size exact, which the 8192 and
    // 8193 byte rows need; it may split a two-byte letter, but contents are compared as bytes.
    out.truncate(int(size));
    return out;
}

// Noise without repeats for the coder to use, so packing cannot make it smaller and the member
// should be stored.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

// The defaults describe a run that never started or never finished, so a Run returned early by
// convert fails the callers' checks.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList messages;
};

} // namespace

// QTest::addColumn and QFETCH carry their values as meta types, so these two need declaring. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<Member>)
Q_DECLARE_METATYPE(QVector<quint32>)

class TestToLzhAdt : public QObject {
    Q_OBJECT

private:
    // QtTest calls init and cleanup around every data row, so each row gets a new folder and sees
    // nothing left by the one before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString books() const { return m_dir->path() + QStringLiteral("/BOOKS"); }
    QString archive() const { return books() + QStringLiteral("/LHA.ADT"); }
    QString listPath() const
    {
        return books() + QStringLiteral("/doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp");
    }

    // The books written into BOOKS and listed in their order, as the export lists them.
    bool prepare(const QVector<Member> &members, QStringList *paths = nullptr)
    {
        QStringList lines;
        for (const Member &m : members) {
            const QString path = QDir::toNativeSeparators(books() + QLatin1Char('/') + m.name);
            if (!writeFile(path, m.bytes))
                return false;
            lines << path;
        }
        // These are the very strings put into the list, native separators included, so a test can
        // insert or drop lines and encode the list again.
        if (paths)
            *paths = lines;
        return writeFile(listPath(), modTools::EncodeListLines(lines));
    }

    // Runs the converter with the list as its only argument and waits up to five minutes for it to
    // end. If it does not start or finish, the default Run comes back.
    static Run convert(const QString &list, const std::function<void(QProcess &)> &setUp = {})
    {
        Run run;
        QProcess p;
        // Has to come before start: a child process modifier set later would not reach this run.
        if (setUp)
            setUp(p);
        p.start(QStringLiteral(DZ_TOLZHADT), {list});
        if (!p.waitForStarted() || !p.waitForFinished(300000))
            return run;
        run.exitCode = p.exitCode();
        run.status = p.exitStatus();
        // Dropping empty parts keeps the final line end from counting as a message, which the
        // count in roundTrip depends on.
        run.messages =
                QString::fromLocal8Bit(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return run;
    }

    // Both readers list the members in order and give back every byte, with the CRC they carry.
    void verifyArchive(const QVector<Member> &members)
    {
        QString error;
        QStringList names;
        QVERIFY2(lzhreaders::bsdtarList(archive(), &names, &error), qPrintable(error));
        QStringList expectedNames;
        QList<QByteArray> shownNames;
        for (const Member &m : members) {
            expectedNames << m.name;
            shownNames << lzhreaders::lhaShown(m.name);
        }
        QCOMPARE(names, expectedNames);

        QList<QByteArray> tested;
        QVERIFY2(lzhreaders::lhaTest(archive(), &tested, &error), qPrintable(error));
        QCOMPARE(tested, shownNames);

        QList<lzhreaders::LhaMember> listed;
        QVERIFY2(lzhreaders::lhaList(archive(), &listed, &error), qPrintable(error));
        QCOMPARE(listed.size(), members.size());
        for (int i = 0; i < members.size(); ++i) {
            const Member &m = members.at(i);
            QCOMPARE(listed.at(i).name, shownNames.at(i));
            QCOMPARE(listed.at(i).size, quint64(m.bytes.size()));
            QCOMPARE(listed.at(i).crc, lzhreaders::crc16(m.bytes));
            if (!m.method.isEmpty())
                QVERIFY2(
                        listed.at(i).method == m.method,
                        qPrintable(m.name + QStringLiteral(": ") + QString::fromLatin1(listed.at(i).method)));
            if (listed.at(i).method == "-lh5-")
                QVERIFY(listed.at(i).packed < listed.at(i).size);
        }

        const QString byBsdtar = m_dir->path() + QStringLiteral("/bsdtar");
        const QString byLha = m_dir->path() + QStringLiteral("/lha");
        QVERIFY(QDir().mkpath(byBsdtar) && QDir().mkpath(byLha));
        QVERIFY2(lzhreaders::bsdtarExtract(archive(), byBsdtar, &error), qPrintable(error));
        QVERIFY2(lzhreaders::lhaExtract(archive(), byLha, &error), qPrintable(error));
        for (const Member &m : members) {
            QVERIFY2(readFile(byBsdtar + QLatin1Char('/') + m.name) == m.bytes,
                     qPrintable(QStringLiteral("bsdtar: ") + m.name));
            QVERIFY2(readFile(byLha + QLatin1Char('/') + m.name) == m.bytes,
                     qPrintable(QStringLiteral("lha: ") + m.name));
        }
    }

    // Finds working files left beside the archive. The "?" asks for at least one more character,
    // so LHA.ADT itself does not match while LHA.ADT followed by any suffix does; hidden and
    // system entries count too.
    QStringList partFiles() const
    {
        return QDir(books()).entryList({QStringLiteral("LHA.ADT?*")},
                                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(books()));
    }

    // Destroying the QTemporaryDir removes the folder with everything in it.
    void cleanup() { m_dir.reset(); }

    void roundTrip_data()
    {
        QTest::addColumn<QVector<Member>>("members");
        // -lh5- marks packed data and -lh0- data stored as it is.
        const QByteArray lh5 = "-lh5-", lh0 = "-lh0-";
        QTest::newRow("empty member") << QVector<Member>{{str("empty.txt"), QByteArray(), lh0}};
        QTest::newRow("one byte") << QVector<Member>{{str("one.txt"), QByteArray("x"), lh0}};
        // The -lh5- window is 8192 bytes. This row fills it exactly, and the next goes one byte
        // past it to reach the first step beyond the edge.
        QTest::newRow("exactly one window") << QVector<Member>{{str("window.txt"), bookText(8192, 1), lh5}};
        QTest::newRow("one window and a byte")
                << QVector<Member>{{str("window1.txt"), bookText(8193, 2), lh5}};
        // 300000 bytes with a period of three and 70000 equal bytes: matches here overlap their
        // own source, at distances of 3 and 1.
        QTest::newRow("highly repetitive text")
                << QVector<Member>{{str("rep.txt"), QByteArray("abc").repeated(100000), lh5},
                                   {str("zeros.txt"), QByteArray(70000, '\0'), lh5}};
        // The packed text after the stored noise shows that the change of method does not disturb
        // the next member.
        QTest::newRow("random bytes are stored")
                << QVector<Member>{{str("random.bin"), randomBytes(300000, 3), lh0},
                                   {str("after.txt"), bookText(50000, 4), lh5}};
        QTest::newRow("Cyrillic text in the list's encoding")
                << QVector<Member>{{str("text.txt"), bookText(200000, 5), lh5}};
        QTest::newRow("name with spaces and Cyrillic")
                << QVector<Member>{{str("Толстой Лев - Война и мир.[5].txt"), bookText(30000, 6), lh5},
                                   {str("readme.txt"), QByteArray("http://127.0.0.1:8642/\r\n"), lh0}};
        // Past the one-byte size of the base header: the name goes into an extended header.
        QTest::newRow("long Cyrillic name") << QVector<Member>{
                {QString(115, QChar(0x0416)) + str(" - Ж.[77].txt"), bookText(5000, 7), lh5}};

        // Text sizes run from 100 to 11163 bytes, below and above one window, with short noise at
        // every seventh index from 3. The method is left open because it may differ from member to
        // member.
        QVector<Member> many;
        for (int i = 0; i < 300; ++i) {
            const QByteArray bytes =
                    i % 7 == 3 ? randomBytes(500 + i, quint32(i)) : bookText(100 + 37 * i, quint32(i));
            // arg replaces both %1 marks with the same number, so i = 0 gives "Автор 1 -
            // Книга.[1].txt" and no two names are equal.
            many << Member{QStringLiteral("Автор %1 - Книга.[%1].txt").arg(i + 1), bytes, QByteArray()};
        }
        QTest::newRow("300 members") << many;

        // Many blocks, the coder's buffer slid many times, a stretch of noise in the middle.
        QByteArray big = bookText(12 * 1024 * 1024, 8);
        // The noise fills the range from 12 to 13 MiB, and the text after it brings the total to
        // exactly 20 MiB. The method is chosen for a whole member, so -lh5- is still expected.
        big += randomBytes(1024 * 1024, 9);
        big += bookText(20 * 1024 * 1024 - big.size(), 10);
        QTest::newRow("20 MB member") << QVector<Member>{{str("big.txt"), big, lh5}};
    }

    void roundTrip()
    {
        QFETCH(QVector<Member>, members);
        QVERIFY(prepare(members));
        const QByteArray listBefore = readFile(listPath());

        const Run run = convert(listPath());
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == tolzhadt::Packed, qPrintable(run.messages.join(QLatin1Char('\n'))));
        // A line per member, then the summary.
        QCOMPARE(run.messages.size(), members.size() + 1);
        QVERIFY2(run.messages.first().startsWith(QStringLiteral("ToLzhAdt: [1/%1] %2: ")
                                                         .arg(members.size())
                                                         .arg(members.first().name)),
                 qPrintable(run.messages.first()));
        QVERIFY2(run.messages.last().contains(QStringLiteral(": %1 файл(ов), ").arg(members.size())),
                 qPrintable(run.messages.last()));
        QVERIFY2(run.messages.last().contains(QStringLiteral(" -> %1 байт").arg(QFileInfo(archive()).size())),
                 qPrintable(run.messages.last()));

        verifyArchive(members);
        QCOMPARE(readFile(listPath()), listBefore);
        QCOMPARE(partFiles(), QStringList());
    }

    void limits_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");    // in the converter's stderr
        QTest::addColumn<QStringList>("packed"); // the members of the new LHA.ADT; none: the old one stays
        const QStringList rest{str("первая.txt"), str("вторая.txt"), str("readme.txt")};
        QTest::newRow("list file missing")
                << QStringLiteral("no list") << 1 << str("нет файла списка") << QStringList();
        QTest::newRow("list file is a folder") << QStringLiteral("list folder") << 1
                                               << str("не удалось прочитать файл списка") << QStringList();
        QTest::newRow("list file unreadable") << QStringLiteral("list unreadable") << 1
                                              << str("не удалось прочитать файл списка") << QStringList();
        QTest::newRow("list file empty") << QStringLiteral("list empty") << 1 << str("пуст") << QStringList();
        QTest::newRow("list file of line ends only")
                << QStringLiteral("list blank") << 1 << str("пуст") << QStringList();
        QTest::newRow("list file with NUL bytes")
                << QStringLiteral("list binary") << 1 << str("не текстовый файл") << QStringList();
        QTest::newRow("list file not in the encoding")
                << QStringLiteral("list bad utf8") << 1 << str("не текстовый файл") << QStringList();
        QTest::newRow("listed file missing")
                << QStringLiteral("member missing") << 2 << str("пропущен") << rest;
        QTest::newRow("listed folder") << QStringLiteral("member folder") << 2 << str("это папка") << rest;
#ifdef Q_OS_UNIX
        QTest::newRow("listed FIFO") << QStringLiteral("member fifo") << 2
                                     << str("это канал (FIFO), а не файл") << rest;
        QTest::newRow("listed device")
                << QStringLiteral("member device") << 2 << str("это устройство, а не файл") << rest;
        QTest::newRow("listed socket")
                << QStringLiteral("member socket") << 2 << str("это сокет, а не файл") << rest;
        QTest::newRow("listed link to a FIFO")
                << QStringLiteral("member fifo link") << 2 << str("это канал (FIFO), а не файл") << rest;
#endif
        QTest::newRow("listed file unreadable")
                << QStringLiteral("member unreadable") << 2 << str("не удалось прочитать") << rest;
        QTest::newRow("member past 4 GiB")
                << QStringLiteral("member huge") << 2 << str("предела формата") << rest;
        QTest::newRow("no listed file readable")
                << QStringLiteral("none readable") << 1 << str("не записан") << QStringList();
        QTest::newRow("no space left")
                << QStringLiteral("no space") << 1 << str("не удалось записать") << QStringList();
    }

    void limits()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QStringList, packed);
#ifdef Q_OS_UNIX
        if (fault.endsWith(QLatin1String("unreadable")) && ::geteuid() == 0)
            QSKIP("root reads files without read permission");
#endif
        const QVector<Member> members{{str("первая.txt"), bookText(40000, 11), "-lh5-"},
                                      {str("вторая.txt"), QByteArray("коротко"), "-lh0-"},
                                      {str("readme.txt"), QByteArray("http://127.0.0.1:8642/\r\n"), "-lh0-"}};
        QStringList paths;
        QVERIFY(prepare(members, &paths));
        QVERIFY(writeFile(archive(), "the previous collection"));
        const QString odd = books() + QStringLiteral("/Странная книга.[9].txt");
        auto listWithOdd = [&] {
            QStringList lines = paths;
            lines.insert(1, odd);
            return writeFile(listPath(), modTools::EncodeListLines(lines));
        };
        std::function<void(QProcess &)> setUp;
        if (fault == QLatin1String("no list"))
            QVERIFY(QFile::remove(listPath()));
        else if (fault == QLatin1String("list folder"))
            QVERIFY(QFile::remove(listPath()) && QDir().mkpath(listPath()));
        else if (fault == QLatin1String("list unreadable"))
            QVERIFY(QFile::setPermissions(listPath(), QFileDevice::WriteOwner));
        else if (fault == QLatin1String("list empty"))
            QVERIFY(writeFile(listPath(), QByteArray()));
        else if (fault == QLatin1String("list blank"))
            QVERIFY(writeFile(listPath(), "\r\n\r\n"));
        else if (fault == QLatin1String("list binary"))
            QVERIFY(writeFile(listPath(), readFile(listPath()) + QByteArray("\0\x01\x02", 3)));
        else if (fault == QLatin1String("list bad utf8"))
            QVERIFY(writeFile(listPath(), QByteArray("/tmp/\xff\xfe.txt\r\n")));
        else if (fault == QLatin1String("member missing"))
            QVERIFY(listWithOdd());
        else if (fault == QLatin1String("member folder"))
            QVERIFY(listWithOdd() && QDir().mkpath(odd));
#ifdef Q_OS_UNIX
        else if (fault == QLatin1String("member fifo"))
            QVERIFY(listWithOdd() && ::mkfifo(QFile::encodeName(odd).constData(), 0600) == 0);
        else if (fault == QLatin1String("member fifo link"))
            QVERIFY(listWithOdd()
                    && ::mkfifo(QFile::encodeName(odd + QStringLiteral(".fifo")).constData(), 0600) == 0
                    && QFile::link(odd + QStringLiteral(".fifo"), odd));
        else if (fault == QLatin1String("member device")) {
            QStringList lines = paths;
            lines.insert(1, QStringLiteral("/dev/zero"));
            QVERIFY(writeFile(listPath(), modTools::EncodeListLines(lines)));
        } else if (fault == QLatin1String("member socket")) {
            QVERIFY(listWithOdd());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray where = QFile::encodeName(odd);
            QVERIFY(fd >= 0 && size_t(where.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, where.constData(), size_t(where.size()));
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
            ::close(fd); // the socket's file stays
        }
#endif
        else if (fault == QLatin1String("member unreadable"))
            QVERIFY(listWithOdd() && writeFile(odd, "x")
                    && QFile::setPermissions(odd, QFileDevice::WriteOwner));
        else if (fault == QLatin1String("member huge")) {
            QFile huge(odd);
            QVERIFY(listWithOdd() && huge.open(QIODevice::WriteOnly));
            if (!huge.resize(qint64(0x100000000LL) + 1)) // sparse where the file system allows
                QSKIP("the temporary folder takes no file past 4 GiB");
        } else if (fault == QLatin1String("none readable"))
            QVERIFY(writeFile(listPath(), modTools::EncodeListLines({odd, odd + QStringLiteral("2")})));
        else if (fault == QLatin1String("no space")) {
#ifdef Q_OS_UNIX
            // Writes past 20 000 bytes fail, as on a full disk (the signal would end it otherwise).
            setUp = [](QProcess &p) {
                p.setChildProcessModifier([] {
                    ::signal(SIGXFSZ, SIG_IGN);
                    struct rlimit limit {
                        20000, 20000
                    };
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                });
            };
            QVERIFY(writeFile(paths.at(0), randomBytes(60000, 12)));
#else
            QSKIP("no file size limit to stand in for a full disk");
#endif
        }
        QByteArray listBefore = readFile(listPath());
        QList<QByteArray> booksBefore;
        for (const QString &p : paths)
            booksBefore << readFile(p);

        const Run run = convert(listPath(), setUp);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.messages.join(QLatin1Char('\n')).contains(message),
                 qPrintable(run.messages.join(QLatin1Char('\n'))));
        for (const QString &line : run.messages)
            QVERIFY2(line.startsWith(QLatin1String("ToLzhAdt: ")), qPrintable(line));

        if (packed.isEmpty()) {
            QCOMPARE(readFile(archive()), QByteArray("the previous collection"));
        } else {
            QString error;
            QStringList names;
            QVERIFY2(lzhreaders::bsdtarList(archive(), &names, &error), qPrintable(error));
            QCOMPARE(names, packed);
            QList<QByteArray> tested;
            QVERIFY2(lzhreaders::lhaTest(archive(), &tested, &error), qPrintable(error));
            QCOMPARE(tested.size(), packed.size());
        }
        QCOMPARE(partFiles(), QStringList());
        QCOMPARE(readFile(listPath()), listBefore);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(readFile(paths.at(i)), booksBefore.at(i));
    }

    void folderTakesNoCollection_saysWhy_data()
    {
        QTest::addColumn<QString>("mount"); // made on BOOKS ($0) in a mount namespace of its own
        QTest::addColumn<QString>("message");
        // The books fill most of a small file system; the collection, as large as they are, does
        // not fit beside them.
        QTest::newRow("full disk")
                << QStringLiteral("cp -a \"$0\"/. \"$0.stage\" && mount -t tmpfs -o size=256k "
                                  "tmpfs \"$0\" && cp -a \"$0.stage\"/. \"$0\"")
                << str("Недостаточно места на диске: не удалось записать файл \"%1/LHA.ADT\"; "
                       "прежний LHA.ADT не тронут");
        QTest::newRow("read-only folder")
                << QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\"")
                << str("не удалось создать файл в папке %1: Файловая система доступна только для чтения");
    }

    // The reason names the real cause, once and in Russian; the previous collection stays.
    void folderTakesNoCollection_saysWhy()
    {
        QFETCH(QString, mount);
        QFETCH(QString, message);
        const QVector<Member> members{{str("случайная.bin"), randomBytes(150000, 21), "-lh0-"},
                                      {str("readme.txt"), QByteArray("http://127.0.0.1:8642/\r\n"), "-lh0-"}};
        QVERIFY(prepare(members));
        QVERIFY(writeFile(archive(), "the previous collection"));
        // The folder as the converter left it, seen from inside: its files and the collection.
        const QString script =
                mount
                + QStringLiteral(
                        " || exit 97; \"$@\"; status=$?; ls -A \"$0\"; cat \"$0\"/LHA.ADT; exit $status");
        QProcess p;
        p.start(QStringLiteral("unshare"),
                {"-rm", "sh", "-c", script, books(), QStringLiteral(DZ_TOLZHADT), listPath()});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (p.exitCode() == 97 || err.startsWith(QLatin1String("unshare")))
            QSKIP("no mount namespace for a small or read-only file system here");
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(err, QStringLiteral("ToLzhAdt: ") + message.arg(books()) + QLatin1Char('\n'));
        QStringList inside = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(inside.takeLast(), QStringLiteral("the previous collection"));
        inside.sort();
        QCOMPARE(inside,
                 (QStringList{QStringLiteral("LHA.ADT"), QFileInfo(listPath()).fileName(),
                              QStringLiteral("readme.txt"), str("случайная.bin")}));
    }

    // Where statx is refused (a system call filter of a sandbox that predates it), Qt cannot
    // stat the files and takes them for pipes: the collection is still written, its headers
    // and a member stored after coding are sought to as in a plain file.
    void statxRefused_collectionWrittenAsUsual()
    {
#ifdef Q_OS_LINUX
        QProcess probe;
        probe.start(QStringLiteral("strace"), {"-qq", "-o", "/dev/null", "true"});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0)
            QSKIP("strace cannot trace here, so nothing refuses statx");
        const QVector<Member> members{{str("случайная.bin"), randomBytes(5000, 31), "-lh0-"},
                                      {str("первая.txt"), bookText(40000, 32), "-lh5-"},
                                      { str("readme.txt"),
                                        QByteArray("http://127.0.0.1:8642/\r\n"),
                                        "-lh0-" }};
        QVERIFY(prepare(members));
        QProcess p;
        // The leak checker of a sanitized build cannot work under ptrace and fails the run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("strace"),
                {"-f", "-qq", "-o", "/dev/null", "-e", "inject=statx:error=EPERM",
                 QStringLiteral(DZ_TOLZHADT), listPath()});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        for (const QString &line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(QLatin1String("ToLzhAdt: ")), qPrintable(err));
        verifyArchive(members);
        QCOMPARE(partFiles(), QStringList());
#else
        QSKIP("statx is Linux's");
#endif
    }

    // The whole collection past the format's sizes: shown with a lowered limit, in the process.
    void collectionPastLimit_writesNothing()
    {
        const QVector<Member> members{{str("a.bin"), randomBytes(6000, 13), "-lh0-"},
                                      {str("b.bin"), randomBytes(6000, 14), "-lh0-"}};
        QVERIFY(prepare(members));
        QVERIFY(writeFile(archive(), "the previous collection"));
        std::FILE *err = std::tmpfile();
        QVERIFY(err);
        tolzhadt::Options options;
        options.limit = 10000;
        QCOMPARE(tolzhadt::RunConverter(listPath(), err, options), tolzhadt::Failed);
        std::rewind(err);
        char buffer[4096] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, err);
        std::fclose(err);
        const QString messages = QString::fromLocal8Bit(buffer, int(n));
        QVERIFY2(messages.contains(str("архив больше 10000 байт")), qPrintable(messages));
        QCOMPARE(readFile(archive()), QByteArray("the previous collection"));
        QCOMPARE(partFiles(), QStringList());
    }

#ifdef Q_OS_UNIX
    void interrupted_leavesPreviousCollection_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Thousands of members and nobody reading the converter's messages: once the pipe of its
    // stderr is full the run waits there, half done, for the signal.
    void interrupted_leavesPreviousCollection()
    {
        QFETCH(int, signal);
        QVector<Member> members{{ str("first.txt"), bookText(100000, 15), "-lh5-" }};
        for (int i = 0; i < 3000; ++i)
            members.append({QStringLiteral("m%1.txt").arg(i, 4, 10, QLatin1Char('0')), QByteArray("short"),
                            "-lh0-"});
        QVERIFY(prepare(members));
        QVERIFY(writeFile(archive(), "the previous collection"));
        // The converter's stderr is a pipe of the test's own that nobody reads.
        int pipe[2];
        QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
        QProcess p;
        p.setStandardErrorFile(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(pipe[1]));
        p.start(QStringLiteral(DZ_TOLZHADT), {listPath()});
        QVERIFY(p.waitForStarted());
        const int capacity = ::fcntl(pipe[0], F_GETPIPE_SZ);
        bool full = false;
        for (int i = 0; i < 6000 && !full && p.state() == QProcess::Running; ++i) {
            int queued = 0;
            full = ::ioctl(pipe[0], FIONREAD, &queued) == 0
                    && queued > capacity - 4096; // less room than one message may need
            if (!full)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QVERIFY2(full, "the converter's messages never filled the pipe");
        QCOMPARE(partFiles().size(), 1);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        ::close(pipe[0]);
        ::close(pipe[1]);
        QCOMPARE(p.exitStatus(), QProcess::CrashExit); // ended by the signal, as it asked
        QCOMPARE(readFile(archive()), QByteArray("the previous collection"));
        QCOMPARE(partFiles(), QStringList());
    }
#endif

    // A list written by hand: bare LF, no end after the last line, blank lines.
    void handWrittenList_isRead_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("LF") << QByteArray("\n") << QByteArray("\n");
        QTest::newRow("no end after the last line") << QByteArray("\r\n") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\r\n\r\n\n") << QByteArray("\r\n\r\n");
    }

    void handWrittenList_isRead()
    {
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, ending);
        const QVector<Member> members{{str("один.txt"), bookText(3000, 16), "-lh5-"},
                                      {str("два три.txt"), bookText(4000, 17), "-lh5-"}};
        QStringList paths;
        QVERIFY(prepare(members, &paths));
        // The lines are joined and encoded here, not by EncodeListLines, so the row alone decides
        // which line ends the converter meets.
        QVERIFY(writeFile(listPath(), paths.join(QString::fromLatin1(separator)).toUtf8() + ending));
        const Run run = convert(listPath());
        QVERIFY2(run.exitCode == tolzhadt::Packed, qPrintable(run.messages.join(QLatin1Char('\n'))));
        verifyArchive(members);
    }

    // Code lengths of the blocks' trees: at most 16 bits (the format's limit), a complete code
    // (no unused code space, as the readers build full tables), rarer symbols never shorter, and
    // canonical codes of which none is a prefix of another. Fibonacci counts ask for a tree 24 deep.
    void codeLengths_limitedCompletePrefixFree_data()
    {
        QTest::addColumn<QVector<quint32>>("freq");
        // Each count is the sum of the two before it, up to 75025 for the 25th. A plain Huffman
        // tree then grows by one level per symbol, so the limit of 16 really has to act.
        QVector<quint32> fib{1, 1};
        while (fib.size() < 25)
            fib << fib.at(fib.size() - 1) + fib.at(fib.size() - 2);
        QTest::newRow("Fibonacci counts") << fib;
        // 510 is not a power of two, so the best code mixes lengths: 2 symbols of 8 bits and 508
        // of 9 fill the space, as 2/256 + 508/512 = 1.
        QTest::newRow("all 510 symbols alike") << QVector<quint32>(510, 7);
        // With two symbols in use each needs a length of 1, however far apart the counts are: 1/2
        // + 1/2 = 1.
        QVector<quint32> sparse(510, 0);
        sparse[3] = 1000;
        sparse[300] = 1;
        QTest::newRow("two symbols") << sparse;
        // 170 of the 510 symbols get counts between 1 and 4096, and the rest stay unused. Symbol
        // 3, for example, gets 1 + 23757 % 4096 = 3278.
        QVector<quint32> mixed(510, 0);
        for (int i = 0; i < 510; i += 3)
            mixed[i] = quint32(1 + (i * 7919) % 4096);
        QTest::newRow("uneven counts") << mixed;
    }

    void codeLengths_limitedCompletePrefixFree()
    {
        QFETCH(QVector<quint32>, freq);
        const std::vector<uint32_t> f(freq.begin(), freq.end());
        const std::vector<uint8_t> len = huffmanLengths(f, 16);
        const std::vector<uint16_t> code = canonicalCodes(len);
        double space = 0;
        for (size_t i = 0; i < f.size(); ++i) {
            QVERIFY(len[i] <= 16);
            QCOMPARE(len[i] == 0, f[i] == 0);
            if (len[i])
                space += std::ldexp(1.0, -len[i]);
            for (size_t j = 0; j < f.size(); ++j) {
                if (!len[i] || !len[j] || i == j)
                    continue;
                if (f[i] > f[j])
                    QVERIFY(len[i] <= len[j]);
                if (len[i] <= len[j])
                    QVERIFY((code[j] >> (len[j] - len[i])) != code[i]);
            }
        }
        QCOMPARE(space, 1.0);
    }

#ifdef Q_OS_UNIX
    void killedRunsLeftovers_data()
    {
        QTest::addColumn<bool>("otherCopyAtWork");
        QTest::newRow("no other copy at work: they go") << false;
        QTest::newRow("another copy at work there: they stay") << true;
    }

    // A run killed outright leaves its partial collection: the next run removes it when no other
    // copy works in the folder, and never the program's files (its list files among them).
    void killedRunsLeftovers()
    {
        QFETCH(bool, otherCopyAtWork);
        const QVector<Member> members{{ str("первая.txt"), bookText(4000, 3), "-lh5-" }};
        QVERIFY(prepare(members));
        if (otherCopyAtWork)
            platform::useTempFolder(books(), platform::Leftovers::ConverterOnly);
        const QString stale = books() + QStringLiteral("/LHA.ADT.Xy12Zq.part");
        const QString programs =
                books() + QStringLiteral("/doradozuduzoFEDCBA9876543210FEDCBA9876543210.tmp");
        QVERIFY(writeFile(stale, "half a collection") && writeFile(programs, "a download"));

        const Run run = convert(listPath());
        QVERIFY2(run.exitCode == int(tolzhadt::Packed), qPrintable(run.messages.join(QLatin1Char('\n'))));
        QCOMPARE(QFileInfo::exists(stale), otherCopyAtWork);
        QVERIFY(QFileInfo::exists(programs));
        QVERIFY(QFileInfo::exists(listPath()));
        verifyArchive(members);
    }
#endif

    void usage_withoutOneArgument()
    {
        QProcess p;
        p.start(QStringLiteral(DZ_TOLZHADT), {});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError())
                        .startsWith(QStringLiteral("Использование: ToLzhAdt.exe LIST-FILE")));
    }
};

QTEST_MAIN(TestToLzhAdt)
#include "tst_tolzhadt.moc"
