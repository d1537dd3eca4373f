#include "collection.h"
#include "export/listfile.h"
#include "lzhwriter.h"
#include "platform/filewrite.h"
#include "platform/replacefile.h"
#include "platform/tempfiles.h"
#include "platform/usertext.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tolzhadt {

namespace {

// For messages only; file access keeps the path with Qt's separators.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Borrows the stream and never closes it, so the caller's stream must outlive this object.
class Messages {
public:
    explicit Messages(std::FILE *err) : m_err(err) {}
    void line(const QString &text) const
    {
        std::fprintf(m_err, "ToLzhAdt: %s\n", text.toLocal8Bit().constData());
        // Flushed line by line, so progress shows at once even when the stream is a buffered file
        // or pipe.
        std::fflush(m_err);
    }

private:
    std::FILE *m_err;
};

// The files the converter reads and writes are plain files, made here or checked to be: Qt takes
// a file for a pipe that cannot be sought when it fails to stat it (a system call filter that
// refuses statx), and the collection's headers and a member stored after all need the seek.
class PlainFile : public QFile {
public:
    bool isSequential() const override { return false; }
};

// The collection's temporary file without Qt's buffer: a write that fails on a full disk says so
// (QFileDevice::ResourceError) instead of ending short without a reason.
class CollectionFile : public QTemporaryFile {
public:
    using QTemporaryFile::QTemporaryFile;
    bool open() { return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
};

#ifdef Q_OS_UNIX
// Why a file of this kind is not packed: only a plain file is a book.
QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("это папка, а не файл");
    if (S_ISFIFO(mode))
        return QStringLiteral("это канал (FIFO), а не файл");
    if (S_ISSOCK(mode))
        return QStringLiteral("это сокет, а не файл");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("это устройство, а не файл");
    return QStringLiteral("это не обычный файл");
}

QString openFailure(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case ENOENT:
        return QStringLiteral("файл не найден");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    default:
        return platform::fileErrorText(QString::fromLocal8Bit(std::strerror(code)));
    }
}
#endif

// The listed file opened for reading, or the reason why it is skipped. Anything but a plain file
// (a folder, a FIFO, a device, a socket) is skipped at once, and the file is opened so that the
// open itself never waits (a FIFO without a writer would).
bool openMember(const QString &path, QFile *file, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("файл не найден");
        return false;
    }
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = notAFile(st.st_mode);
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = QStringLiteral("не удалось прочитать: %1").arg(openFailure(errno));
        return false;
    }
    // What was opened is what is read: another file put under the name meanwhile is looked at too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = notAFile(st.st_mode);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = QStringLiteral("не удалось прочитать: %1").arg(platform::fileErrorText(file->errorString()));
        return false;
    }
    return true;
#else
    if (info.isDir()) {
        *why = QStringLiteral("это папка, а не файл");
        return false;
    }
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("не удалось прочитать: %1").arg(platform::fileErrorText(file->errorString()));
        return false;
    }
    return true;
#endif
}

} // namespace

QString CollectionFileName()
{
    return QStringLiteral("LHA.ADT");
}

ExitStatus RunConverter(const QString &listPath, std::FILE *err, const Options &options)
{
    const Messages say(err);
    const QFileInfo listInfo(listPath);
    if (!listInfo.exists()) {
        say.line(QStringLiteral("нет файла списка %1").arg(shown(listPath)));
        return Failed;
    }
    QFile listFile(listPath);
    if (listInfo.isDir() || !listFile.open(QIODevice::ReadOnly)) {
        say.line(QStringLiteral("не удалось прочитать файл списка %1: %2")
                         .arg(shown(listPath),
                              listInfo.isDir() ? QStringLiteral("это папка")
                                               : platform::fileErrorText(listFile.errorString())));
        return Failed;
    }
    const QByteArray listBytes = listFile.readAll();
    if (listFile.error() != QFileDevice::NoError) {
        say.line(QStringLiteral("не удалось прочитать файл списка %1: %2")
                         .arg(shown(listPath), platform::fileErrorText(listFile.errorString())));
        return Failed;
    }
    listFile.close();
    QStringList listed;
    QString why;
    if (!modTools::DecodeListLines(listBytes, &listed, &why)) {
        say.line(QStringLiteral("файл списка %1: %2").arg(shown(listPath), why));
        return Failed;
    }
    if (listed.isEmpty()) {
        say.line(QStringLiteral("файл списка %1 пуст").arg(shown(listPath)));
        return Failed;
    }

    const QString folder = listInfo.absolutePath();
    const QString target = folder + QLatin1Char('/') + CollectionFileName();
    CollectionFile temp(folder + QStringLiteral("/LHA.ADT.XXXXXX.part"));
    if (!temp.open()) {
        say.line(QStringLiteral("не удалось создать файл в папке %1: %2")
                         .arg(shown(folder), platform::fileErrorText(temp.errorString())));
        return Failed;
    }
    // A temporary file is private to its owner; the collection is an ordinary file like the books.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const platform::TempFileGuard guard(temp.fileName());

    // reason: the writer's or Qt's, in English or Russian.
    auto failWriting = [&](const QString &reason) {
        const QString kept = QStringLiteral("прежний %1 не тронут").arg(CollectionFileName());
        if (temp.error() == QFileDevice::ResourceError)
            say.line(QStringLiteral("%1; %2").arg(platform::diskFullText(target), kept));
        else
            say.line(QStringLiteral("не удалось записать %1: %2; %3")
                             .arg(shown(target), platform::fileErrorText(reason), kept));
        return Failed;
    };

    LzhWriter writer(&temp, options.limit);
    int packedCount = 0, skipped = 0;
    quint64 bytesIn = 0;
    const int total = int(listed.size());
    for (int i = 0; i < total; ++i) {
        const QString &path = listed.at(i);
        const QString counter = QStringLiteral("[%1/%2]").arg(i + 1).arg(total);
        PlainFile source;
        if (!openMember(path, &source, &why)) {
            say.line(QStringLiteral("%1 пропущен %2: %3").arg(counter, shown(path), why));
            ++skipped;
            continue;
        }
        LzhWriter::Member member;
        const QFileInfo info(path);
        member.name = QFile::encodeName(info.fileName());
        member.modified = info.lastModified();
        switch (writer.add(&member, &source, &why)) {
        case LzhWriter::Result::Added:
            ++packedCount;
            bytesIn += member.size;
            say.line(QStringLiteral("%1 %2: %3 -> %4 байт (%5)")
                             .arg(counter, info.fileName())
                             .arg(member.size)
                             .arg(member.packed)
                             .arg(member.stored ? QStringLiteral("-lh0-") : QStringLiteral("-lh5-")));
            break;
        case LzhWriter::Result::SourceFailed:
            say.line(QStringLiteral("%1 пропущен %2: не удалось прочитать: %3")
                             .arg(counter, shown(path), why));
            ++skipped;
            break;
        case LzhWriter::Result::TooLarge:
            say.line(QStringLiteral("%1 пропущен %2: %3").arg(counter, shown(path), why));
            ++skipped;
            break;
        case LzhWriter::Result::OutputFailed:
            return failWriting(why);
        }
    }
    if (packedCount == 0) {
        say.line(QStringLiteral("ни один файл списка %1 не прочитан; %2 не записан")
                         .arg(shown(listPath), CollectionFileName()));
        return Failed;
    }
    if (!writer.finish(&why))
        return failWriting(why);
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        return failWriting(temp.errorString());
    if (!platform::replaceFile(temp.fileName(), target, &why))
        return failWriting(why);
    temp.setAutoRemove(false); // it is the collection now

    say.line(QStringLiteral("%1: %2 файл(ов), %3 -> %4 байт%5")
                     .arg(shown(target))
                     .arg(packedCount)
                     .arg(bytesIn)
                     .arg(writer.bytesWritten())
                     .arg(skipped ? QStringLiteral(", пропущено: %1").arg(skipped) : QString()));
    return skipped ? PackedSkipping : Packed;
}

} // namespace tolzhadt
