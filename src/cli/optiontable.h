#pragma once
#include <string>
#include <vector>

// The commands of doradozuduzo-cli, their options, usage and help, and the reading of a command
// line, without Qt: the executable reads the search's line with it before anything else is
// loaded, the command module reads get, sync and serve with it, so every command is read and
// explained by one table and one set of rules.
namespace cli {

// Exit status: 0 done, 1 the work failed, 2 the command was called the wrong way.
constexpr int Failure = 1;
constexpr int UsageError = 2;

struct OptionInfo {
    const char *name;        // the long name, without "--"
    const char *valueName;   // nullptr: a switch without a value
    const char *description; // the help's text
    char shortName = 0;      // 0: none
};

struct CommandInfo {
    const char *name;
    const char *usage; // the usage line after the program's name
    bool server;       // has --home URL
    std::vector<OptionInfo> own;
};

// Every command, in the order the usage lists them.
const std::vector<CommandInfo> &commandTable();
// The command of that name, or nullptr.
const CommandInfo *findCommand(const std::string &name);

// "doradozuduzo-cli 1.2.26"
std::string versionLine();
// The exit statuses, as the help texts list them (with its final line break).
std::string exitStatusText();
// The usage of every command, for --help and a command line without a command.
std::string programUsage();
// A command's --help.
std::string commandHelp(const CommandInfo &command);

// The options given to one command, by long name.
class ParsedLine {
public:
    bool isSet(const char *name) const;
    // The last value given, or "".
    std::string value(const char *name) const;
    const std::vector<std::string> &positional() const { return m_positional; }

private:
    friend struct LineReader;
    std::vector<std::pair<std::string, std::string>> m_found; // name, value ("" for a switch)
    std::vector<std::string> m_positional;
};

enum class LineEnd {
    Run,     // read: the command runs
    Answer,  // --help or --version: `text` goes to stdout, status 0
    Invalid, // `text` (one line) goes to stderr, status 2
};

// Reads the arguments after the command's name: "--name value", "--name=value", "-h", short
// options run together ("-ab"), "--" before positional arguments; an option given again counts
// as given once more and its last value holds. A wrong line is told in Russian in `text`.
LineEnd readCommandLine(const CommandInfo &command, const std::vector<std::string> &args, ParsedLine &line,
                        std::string &text);

// The text with every control character (U+0000-U+001F, U+007F-U+009F) but the line break
// replaced by "_", the rest byte for byte: what the catalog or a server sends never moves a
// terminal's cursor or splits a line of output.
std::string printable(const std::string &utf8);
// The same in place on text[from, end), the line break too unless keepLineBreaks.
void replaceControls(std::string &text, size_t from, bool keepLineBreaks);
// One line on stderr, printable.
void noteLine(const std::string &utf8);

} // namespace cli
