// The 18 languages and their files: the table of languages, the text ids a language file may
// set, and reading a file's lines as the language loader sees them (never as JSON).
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

struct TLangRec {
    QString title; // the language's own name, the menu row in every language
    QString name;  // file name in the language folder
    int32_t code;  // what the setting Lang stores
};

// In menu order: the menu's row index is the index in this table.
extern const std::array<TLangRec, 18> LLangs;

// Index in LLangs of the first language with `code`, or -1.
int FindLanguage(int32_t code);

// Every text id the loader applies, in the order of its table.
inline constexpr std::array<int32_t, 52> LanguageTextIds{
    2,    3,    4,    1008, 1010, 1023, 1025, 1026, 1028, 1029, 1030, 1031, 1032,
    1033, 1034, 1036, 1037, 1039, 1042, 1046, 1047, 1048, 1049, 1052, 1053, 1054,
    1055, 1057, 1058, 3001, 3002, 4001, 4003, 4004, 4005, 4007, 4008, 4009, 4010,
    4011, 4012, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010, 5011, 5013, 5014};

// Index in LanguageTextIds of the id written as `key`, or -1. Keys are compared as text: only
// the plain decimal digits name an id ("01008" and "+1008" name none).
int LanguageTextIdIndex(const QString& key);

// Every backslash followed by the letter n becomes a line feed, scanning from the start.
QString ProcNewLine(const QString& text);

// Splits one line of a language file at its first colon. False for a line without a colon.
// Key and value lose code points up to 32 at both ends; the value gets its line breaks; a
// quoted key loses its first and last character; a value that begins with a double quote loses
// that and its last character, or its last two when it ends with a comma. Nothing else is
// decoded, so a backslash before a double quote stays in the value.
bool ParseLanguageLine(const QString& line, QString& key, QString& value);

// The lines of a language file: UTF-8 (a byte-order mark is skipped; bytes that are not UTF-8
// become replacement characters), lines end at LF, CR or CR LF. Throws EFOpenError when the
// file cannot be opened and EInOutError when it cannot be read, naming the file.
QStringList ReadLanguageLines(const QString& path);
