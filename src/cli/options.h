#pragma once
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// Exit status: 0 done, 1 the work failed, 2 the command was called the wrong way.
constexpr int Failure = 1;
constexpr int UsageError = 2;

// The text with every control character but the line break replaced by "_": what the catalog
// or a server sends never moves a terminal's cursor or splits a line of output.
QString printable(const QString &text);

// One line on stderr, in the locale's encoding, printable.
void note(const QString &line);

// Thrown once --help or --version has been answered: the command ends with this status.
struct Answered {
    int status;
};

// "doradozuduzo-cli 1.2.26"
QString versionLine();
// The exit statuses, as the help texts list them.
QString exitStatusText();

// The usage line of the subcommand that runs (climain.cpp sets it from its table).
void setCommandUsage(const QString &usage);

// The command line of one subcommand: its own options and those every subcommand has,
// --data DIR, --catalog FILE, --books DIR, --help (-h) and --version, with --home URL for the
// ones that talk to the book server.
class CommandLine {
public:
    enum Server { WithoutServer, WithServer };

    CommandLine(const QString &command, Server server, const QList<QCommandLineOption> &own = {});

    // Parses the arguments after the command's name; a wrong one is noted and false returned.
    // --help and --version print their answer on stdout and throw Answered{0}.
    bool parse(const QStringList &args);
    // For commands that take no positional arguments: notes the first one and returns false.
    bool noPositional() const;
    // What a command does with a catalog that is not there yet.
    enum Catalog {
        ExistingCatalog, // reads it: a missing one is an error (AppError), and nothing is made
        MakeCatalog,     // fills it: the empty catalog of a first start is made (installed copy
                         // or --data) and named on stderr
    };
    // Points the data folder, the catalog, the BOOKS folder and the book server where the options
    // say, and deals with a missing catalog as the command needs.
    void applyShared(Catalog catalog) const;

    const QCommandLineParser &parser() const { return m_parser; }

private:
    QCommandLineParser m_parser;
    QString m_command;
    Server m_server;
};

} // namespace cli
