#pragma once
#include <cstddef>
#include <string>

// The Russian texts of the reasons of file failures that Qt's file classes and the C library
// give in English, without Qt: the one table of them, read by usertext.h and the command line.
namespace platform {

struct FilePhrase {
    const char *english; // as Qt or the C library writes it; %1, %2 stand for inserted parts
    const char *russian; // the same parts in the same numbers
};

extern const FilePhrase FilePhrases[];
extern const size_t FilePhraseCount;

// For a reason the table does not know.
inline constexpr char GeneralFileError[] = "Ошибка при работе с файлом";

// The Russian text of errno value error (strerror's own when it is not English).
std::string systemErrorText(int error);

} // namespace platform
