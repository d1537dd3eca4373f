#include "standinconverter.h"
#include "testfiles.h"
#include <QFile>
#include <QTest>

bool StandInConverter::install(QFileDevice::Permissions permissions) const
{
    // The list is renamed first, since hasRun looks only for converter.args; the list is then
    // already in place.
    const QByteArray script = "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd "
                              "-P; } > \"$dir/converter.args.part\"\n"
                              "cat \"$1\" > \"$dir/converter.list.part\"\n"
                              "mv \"$dir/converter.list.part\" \"$dir/converter.list\"\n"
                              "mv \"$dir/converter.args.part\" \"$dir/converter.args\"\n";
    QFile f(path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(script) != script.size())
        return false;
    f.close();
    return QFile::setPermissions(path(), permissions);
}

bool StandInConverter::hasRun() const
{
    return QFile::exists(argsRecord());
}

StandInConverter::Run StandInConverter::waitForRun(int timeoutMs) const
{
    Run run;
    if (!QTest::qWaitFor([this] { return hasRun(); }, timeoutMs))
        return run;
    const QStringList lines = QString::fromLocal8Bit(readFile(argsRecord())).split(QLatin1Char('\n'));
    const int count = lines.value(0).toInt();
    run.happened = true;
    run.arguments = lines.mid(1, count);
    run.workingDir = lines.value(1 + count);
    run.list = readFile(listRecord());
    QFile::remove(argsRecord());
    QFile::remove(listRecord());
    return run;
}
