#pragma once
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// Exit status of a command called the wrong way.
constexpr int UsageError = 2;

// The text with every control character but the line break replaced by "_": what the catalog
// or a server sends never moves a terminal's cursor or splits a line of output.
QString printable(const QString &text);

// One line on stderr, in the locale's encoding, printable.
void note(const QString &line);

// The command line of one subcommand: its own options and those every subcommand has,
// --catalog FILE and --books DIR, with --home URL for the ones that talk to the book server.
class CommandLine {
public:
    enum Server { WithoutServer, WithServer };

    CommandLine(const QString &command, Server server, const QList<QCommandLineOption> &own = {});

    // Parses the arguments after the command's name; a wrong one is noted and false returned.
    bool parse(const QStringList &args);
    // For commands that take no positional arguments: notes the first one and returns false.
    bool noPositional() const;
    // Points the catalog, the BOOKS folder and the book server where the options say.
    void applyShared() const;

    const QCommandLineParser &parser() const { return m_parser; }

private:
    QCommandLineParser m_parser;
    QString m_command;
    Server m_server;
};

} // namespace cli
