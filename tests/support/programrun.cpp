/*
 * Runs a program and blocks until it ends; output is collected after a normal exit alone, so a
 * timeout, failed start or crash gives -1 and empty output.
 */
#include "programrun.h"
#include <QProcess>

ProgramRun runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                      const QString &workDir)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
