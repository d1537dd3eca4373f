// The main of a fuzz target built without libFuzzer: runs the seed corpus (or the files named on
// the command line, such as a crash input that libFuzzer kept) through the target once, and
// writes the seed corpus into a folder for libFuzzer to start from.
#include "fuzzharness.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>

namespace {

int run(const QByteArray &input)
{
    // A copy of its own, so that reading past the end is seen by the address sanitizer.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    return LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "cannot make %s\n", argv[2]);
            return 1;
        }
        const QList<QByteArray> seeds = fuzzSeeds();
        for (qsizetype i = 0; i < seeds.size(); ++i) {
            QFile f(QStringLiteral("%1/seed-%2").arg(dir).arg(i, 3, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(seeds.at(i)) != seeds.at(i).size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
        }
        std::printf("%d seeds written to %s\n", int(seeds.size()), argv[2]);
        return 0;
    }
    int count = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            QFile f(QString::fromLocal8Bit(argv[i]));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            run(f.readAll());
            ++count;
        }
    } else {
        for (const QByteArray &seed : fuzzSeeds()) {
            run(seed);
            ++count;
        }
    }
    // An input with a wrong result has ended the process already.
    std::printf("%d inputs, no wrong result\n", count);
    return 0;
}
