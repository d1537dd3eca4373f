#pragma once
#include <QString>
#include <vector>

// The options of section Misc that the settings window offers: behaviours beyond the standard
// ones, each off (or at its standard value) by default. Adding an option is one row of the
// table in options.cpp and the hook that makes its value take effect.
namespace settings {

enum class Kind {
    Flag,    // "0" or "1", a check box
    Folder,  // a folder's path, empty for the standard place: a text box and a folder chooser
    Port,    // 1 to 65535, a number box
    Text,    // a line of text
    Seconds, // whole seconds, 1 to MaxSeconds, empty for the default reckoned by the program
};

// The most a Seconds option takes (about 23 days).
constexpr int MaxSeconds = 2000000;

struct Option {
    const char *key; // in section Misc
    QString label;   // in the settings window
    Kind kind;
    QString defaultValue;                // as the settings file holds it
    void (*apply)(const QString &value); // makes the value take effect at once
    QString (*note)() = nullptr;         // shown under the control when not empty
};

// Every option, in the order the window shows them.
const std::vector<Option> &Options();
// The option named key; nullptr for none.
const Option *FindOption(const QString &key);

// The option's value in the settings file, or its default where that holds none it can take.
QString OptionValue(const Option &option);
// Writes the value into the settings file and applies it.
void SaveOption(const Option &option, const QString &value);
// Applies every option's value from the settings file: once at the load of the main window.
void ApplyOptions();

// Misc/SearchAsYouType as applied: the main window searches while the user types.
bool SearchAsYouType();
void SetSearchAsYouType(bool on);

} // namespace settings
