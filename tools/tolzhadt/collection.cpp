/*
 * Converts one list file into an archive in the same folder. The list is read and decoded whole,
 * then each listed file passes in order through one LzhWriter into a temporary file, which
 * replaces the old archive only after the writer has finished and the file has closed without
 * error. Trouble with a single source is reported, counted and passed over, while trouble with the
 * list or the output ends the run with Failed.
 */
#include "collection.h"
#include "export/listfile.h"
#include "lzhwriter.h"
#include "platform/replacefile.h"
#include "platform/tempfiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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

// The listed file opened for reading, or the reason why it is skipped.
bool openMember(const QString &path, QFile *file, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("файл не найден");
        return false;
    }
    // Asked before opening, so a folder gets its own reason instead of a system error text.
    if (info.isDir()) {
        *why = QStringLiteral("это папка, а не файл");
        return false;
    }
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("не удалось прочитать: %1").arg(file->errorString());
        return false;
    }
    return true;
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
    // A folder is never opened, so errorString() would have nothing to tell about it; the message
    // below therefore makes the same test again.
    if (listInfo.isDir() || !listFile.open(QIODevice::ReadOnly)) {
        say.line(QStringLiteral("не удалось прочитать файл списка %1: %2")
                         .arg(shown(listPath),
                              listInfo.isDir() ? QStringLiteral("это папка") : listFile.errorString()));
        return Failed;
    }
    const QByteArray listBytes = listFile.readAll();
    // readAll() returns whatever it could get and has no failure value, so a partly read list
    // shows only in error().
    if (listFile.error() != QFileDevice::NoError) {
        say.line(QStringLiteral("не удалось прочитать файл списка %1: %2")
                         .arg(shown(listPath), listFile.errorString()));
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

    // The archive goes beside the list file, whatever the current directory is.
    const QString folder = listInfo.absolutePath();
    const QString target = folder + QLatin1Char('/') + CollectionFileName();
    // Created in the target's folder, so that the final replacement stays within one file system.
    // Until setAutoRemove(false) near the end, the destructor deletes this file, so every early
    // return cleans up by itself.
    QTemporaryFile temp(folder + QStringLiteral("/LHA.ADT.XXXXXX.part"));
    if (!temp.open()) {
        say.line(QStringLiteral("не удалось создать файл в папке %1: %2")
                         .arg(shown(folder), temp.errorString()));
        return Failed;
    }
    // A temporary file is private to its owner; the collection is an ordinary file like the books.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const platform::TempFileGuard guard(temp.fileName());

    // Usable at any step up to the replacement: until then only the temporary file has been
    // written, so the message may say that the previous archive is untouched. Returns Failed so
    // that callers can return its result directly.
    auto failWriting = [&](const QString &reason) {
        say.line(QStringLiteral("не удалось записать %1: %2; прежний %3 не тронут")
                         .arg(shown(target), reason, CollectionFileName()));
        return Failed;
    };

    LzhWriter writer(&temp, options.limit);
    int packedCount = 0, skipped = 0;
    quint64 bytesIn = 0;
    const int total = int(listed.size());
    for (int i = 0; i < total; ++i) {
        const QString &path = listed.at(i);
        // Skipped files are counted too, so the numbers match the places in the list: the second
        // of five shows as [2/5] even if the first was missing.
        const QString counter = QStringLiteral("[%1/%2]").arg(i + 1).arg(total);
        QFile source;
        if (!openMember(path, &source, &why)) {
            say.line(QStringLiteral("%1 пропущен %2: %3").arg(counter, shown(path), why));
            ++skipped;
            continue;
        }
        LzhWriter::Member member;
        const QFileInfo info(path);
        // Only the last part of the path is stored, in the system's file name encoding.
        member.name = QFile::encodeName(info.fileName());
        member.modified = info.lastModified();
        // A source that fails or is too large costs only itself and the loop goes on; a failed
        // output ends the run, since later members would go to the same file.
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
    // An archive without members never replaces an existing one; the temporary file goes away on
    // return.
    if (packedCount == 0) {
        say.line(QStringLiteral("ни один файл списка %1 не прочитан; %2 не записан")
                         .arg(shown(listPath), CollectionFileName()));
        return Failed;
    }
    if (!writer.finish(&why))
        return failWriting(why);
    // Buffered bytes may reach the disk only on closing, so the error is asked for afterwards and
    // before the old archive is replaced.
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
    // Skipped files do not undo the archive: with three listed and one missing, two are packed and
    // the status is PackedSkipping.
    return skipped ? PackedSkipping : Packed;
}

} // namespace tolzhadt
