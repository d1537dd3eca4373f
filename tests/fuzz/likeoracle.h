#pragma once
// An independent reading of the catalog's like: the text as characters (a malformed UTF-8 byte
// is a character of its own that only equals itself), letter case folded by Qt's own case
// folding of each character, "%" any run, "_" any one character, the escape making the character
// after it literal (an escape at the very end matches nothing). A plain table of matches
// (pattern position by value position), nothing shared with the engine's function.
#include <QByteArray>
#include <optional>
#include <vector>

namespace fuzz {

std::vector<char32_t> decodeUtf8(const QByteArray &bytes);
// yoAsYe: ё (and Ё) counts as е.
bool likeMatches(const QByteArray &pattern, const QByteArray &value, std::optional<char32_t> escape,
                 bool yoAsYe = false);

} // namespace fuzz
