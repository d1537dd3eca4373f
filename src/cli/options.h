#pragma once
#include "cli/optiontable.h"
#include <QString>
#include <QStringList>

namespace cli {

// The text with every control character but the line break replaced by "_": what the catalog
// or a server sends never moves a terminal's cursor or splits a line of output.
QString printable(const QString &text);

// One line on stderr, in the locale's encoding, printable.
void note(const QString &line);

// Thrown once --help or --version has been answered: the command ends with this status.
struct Answered {
    int status;
};

// The command line of one subcommand, read by the option table (optiontable.h): its own
// options and those every subcommand has.
class CommandLine {
public:
    explicit CommandLine(const char *command);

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

    bool isSet(const char *name) const { return m_line.isSet(name); }
    QString value(const char *name) const;
    QStringList positionalArguments() const;

private:
    const CommandInfo &m_command;
    ParsedLine m_line;
};

} // namespace cli
