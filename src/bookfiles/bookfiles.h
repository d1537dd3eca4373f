#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The BOOKS folder in the data folder (platform::dataDir): one text file per book, named so that its ending
// ".[ID].txt" finds it.
namespace modTools {

QString GetBooksDir(bool create);
QString BooksDirPath();
void SetBooksDirOverride(const QString &path); // the front end's --books; empty: in the data folder
// The program's setting Misc/BooksFolder, below the override: a relative folder stands in the
// data folder; empty: BOOKS there.
void SetBooksFolderSetting(const QString &folder);

// The longest file name, in the bytes of the file system's encoding (Linux: 255).
constexpr qsizetype MaxFileNameBytes = 255;

// Characters that a file name cannot carry replaced; control characters become "_".
QString SafeFileName(const QString &name);
// Control characters (line breaks, escapes, NUL) replaced by "_", as SafeFileName does.
QString WithoutControlCharacters(const QString &name);
// A name the program itself keeps in BOOKS (any case): the collection "LHA.ADT" and its partial
// "LHA.ADT.*.part", "readme.txt", and the temporary and list files "doradozuduzo*.tmp".
bool IsProgramFileName(const QString &name);
// "author - title.[ID].txt", made safe and cut to MaxFileNameBytes; the ending is never cut.
QString BookFileName(qint32 bookId, const QString &author, const QString &title);
// The ID of a file name ending ".[ID].txt" (any case), or nothing.
std::optional<qint32> BookIdOfFileName(const QString &name);
// Bare name of the first file in the folder's listing whose name ends ".[ID].txt" (any case).
QString FindBookFile(qint32 bookId);

// One listing of the folder answering many lookups with FindBookFile's results.
class BookFileIndex {
public:
    static BookFileIndex scan();
    QString find(qint32 bookId) const;

private:
    struct Entry {
        qint32 id;
        quint32 offset; // of the name's bytes in m_names
        quint32 length;
    };
    std::vector<Entry> m_first; // by ID, the first file of each in listing order
    QByteArray m_names;         // names as the folder gave them, decoded when asked for
};

} // namespace modTools
