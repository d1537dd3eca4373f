#pragma once
#include <QString>
#include <functional>

// Where the text of a message box breaks into lines.
namespace platform {

// The width of a piece of text on screen, in pixels.
using TextWidth = std::function<int(const QString &)>;

// The text with line breaks put in so that every line is at most `width` wide: at spaces, and
// a word wider than a line inside the word (after a "/" where one fits, else anywhere). A path
// (a word that starts with "/", "\\", "X:\" or a quote before one of them, up to its closing
// quote or the paragraph's end) breaks only after a "/" or "\", never at a space inside it.
// The paragraphs (LF or CR LF) and every character stay; only LFs are added.
QString breakBoxText(const QString &text, const TextWidth &widthOf, int width);

// The widest word or path of the text, which a box may grow to show on one line.
int widestUnit(const QString &text, const TextWidth &widthOf);

} // namespace platform
