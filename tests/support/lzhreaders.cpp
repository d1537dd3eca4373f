/*
 * Reads LZH archives with two external programs, bsdtar and lha, so that tests can compare an
 * archive with what independent readers make of it. Each wrapper goes through run, which starts
 * the program, waits for it and turns any failure into false and a text in *error. The list and
 * test functions then parse the printed output. lhaShown and crc16 compute the values to compare
 * with that output.
 */
#include "lzhreaders.h"
#include <QProcess>
#include <QRegularExpression>

namespace lzhreaders {

namespace {

// Succeeds only if the program starts, ends normally within five minutes and returns 0. Both out
// and error must point to real objects, since they are written without a check.
bool run(const QString &program, const QStringList &args, QByteArray *out, QString *error,
         const QString &workingDir = QString())
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("%1 does not start (install lhasa and libarchive-tools): %2")
                         .arg(program, p.errorString());
        return false;
    }
    // Closes the program's standard input, so a tool that asks a question gets end of file instead
    // of waiting for an answer.
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    *out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // A crash is tested separately because the exit code means nothing then. The message carries
    // only the last 2000 bytes of the output, which keeps it readable.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 %2: exit %3: %4 %5")
                         .arg(program, args.join(QLatin1Char(' ')))
                         .arg(p.exitCode())
                         .arg(QString::fromLocal8Bit(err), QString::fromLocal8Bit(out->right(2000)));
        return false;
    }
    return true;
}

} // namespace

bool bsdtarList(const QString &archive, QStringList *names, QString *error)
{
    QByteArray out;
    if (!run(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive}, &out, error))
        return false;
    *names = QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return true;
}

bool bsdtarExtract(const QString &archive, const QString &dir, QString *error)
{
    QByteArray out;
    return run(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), dir}, &out,
               error);
}

// Lines that do not fit the pattern, such as headings and totals, are skipped. A row with "120 300
// 40.0% -lh5- 1a2b Jan 5 10:00 A.TXT" after the system name gives packed 120, size 300, method
// -lh5-, CRC 0x1a2b and name A.TXT.
bool lhaList(const QString &archive, QList<LhaMember> *members, QString *error)
{
    QByteArray out;
    if (!run(QStringLiteral("lha"), {QStringLiteral("-v"), archive}, &out, error))
        return false;
    // [MS-DOS]   PACKED   SIZE  RATIO  METHOD  CRC  Mon DD HH:MM  NAME
    static const QRegularExpression row(
            QStringLiteral("^\\[[^\\]]*\\]\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+(-l\\w\\w-)\\s+([0-9a-f]{4})\\s+"
                           "\\w+\\s+\\d+\\s+[\\d:]+\\s(.*)$"));
    members->clear();
    for (const QByteArray &line : out.split('\n')) {
        // Latin-1 maps each byte to one character and back, so the name keeps the exact bytes that
        // lha printed.
        const QRegularExpressionMatch m = row.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        LhaMember member;
        member.packed = m.captured(1).toULongLong();
        member.size = m.captured(2).toULongLong();
        member.method = m.captured(3).toLatin1();
        member.crc = quint16(m.captured(4).toUInt(nullptr, 16));
        member.name = m.captured(5).toLatin1();
        *members << member;
    }
    return true;
}

// Returns the names that lha reports as tested. A verdict other than Tested or Testing is an error
// even when the program returned 0.
bool lhaTest(const QString &archive, QList<QByteArray> *tested, QString *error)
{
    QByteArray out;
    if (!run(QStringLiteral("lha"), {QStringLiteral("-t"), archive}, &out, error))
        return false;
    // The program rewrites its progress line with carriage returns. Turning them into line breaks
    // makes each state a line of its own, so the final "Tested" can be found.
    out.replace('\r', '\n');
    tested->clear();
    for (const QByteArray &line : out.split('\n')) {
        // Searches from the right, so a name that itself contains this separator stays whole. The
        // verdict starts three characters further on, after the tab, dash and space.
        const int tab = line.lastIndexOf("\t- ");
        if (tab < 0)
            continue;
        const QByteArray verdict = line.mid(tab + 3).trimmed();
        if (verdict == "Tested") {
            tested->append(line.left(tab));
        } else if (verdict != "Testing  :" && !verdict.startsWith("Testing")) {
            *error = QStringLiteral("lha -t: %1").arg(QString::fromLatin1(line));
            return false;
        }
    }
    return true;
}

bool lhaExtract(const QString &archive, const QString &dir, QString *error)
{
    QByteArray out;
    // The target folder is part of the option itself, in one argument, so a path with spaces needs
    // no quoting.
    return run(QStringLiteral("lha"), {QStringLiteral("-xqw=") + dir, archive}, &out, error);
}

QByteArray lhaShown(const QString &name)
{
    QByteArray bytes = name.toLocal8Bit();
    for (char &c : bytes)
        if (uchar(c) >= 0x80 || uchar(c) < 0x20)
            c = '?';
    return bytes;
}

// Computes the CRC bit by bit, lowest bit first, starting from 0 and with no final change. Empty
// data gives 0. The single byte 0x01 goes through 0xA001, 0xF001 and 0xD801 in the first three
// steps and ends as 0xC0C1.
quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

} // namespace lzhreaders
