// config.txt: one "key=value" per line, UTF-8 with a byte-order mark. Two kinds of writers share
// it: GetStrFromIni/SetStrFromIni (case-insensitive keys) and the check-box dialogs, which use the
// line functions below with exact keys. Every rewrite starts from the file as it is now.
#pragma once

#include <QString>
#include <QStringList>

// AppDataPath + "config.txt".
QString ConfigFilePath();

// Value of `key`; when the file has no line for it, appends key=default and returns "".
QString GetStrFromIni(const QString& key, const QString& defaultValue);
// Stores `value` under `key`; writes the file only when something changes.
void SetStrFromIni(const QString& key, const QString& value);

namespace config {

// Removes characters up to and including the blank (code points <= 32) at both ends.
QString TrimControl(const QString& text);

// The lines of `text`: LF, CR LF and CR end a line; an unterminated last line counts.
QStringList SplitLines(const QString& text);

// The file's lines (byte-order mark skipped; LF, CR LF and CR end lines). A missing file has no
// lines; a file that exists but cannot be read throws EFOpenError.
QStringList ReadLines(const QString& path);

// UTF-8 decoding and encoding that keep every byte: invalid bytes travel as the lone surrogates
// U+DC80..U+DCFF and are written back unchanged.
QString DecodeKeepingBytes(const QByteArray& bytes);
QByteArray EncodeKeepingBytes(const QString& text);

// Writes the byte-order mark and every line followed by LF, replacing the file; throws
// EFCreateError when the file cannot be written.
void WriteLines(const QString& path, const QStringList& lines);

// Splits a setting line at its first "="; false for a line without "=". Key and value trimmed.
bool SplitLine(const QString& line, QString* key, QString* value);

// Index of the first setting line whose trimmed key equals `key`, or -1.
int FindKey(const QStringList& lines, const QString& key, Qt::CaseSensitivity cs);

// Sets `key`'s first line to key=value (appending a line when missing). Returns whether the
// lines changed. The line takes the key as passed.
bool SetValue(QStringList& lines, const QString& key, const QString& value, Qt::CaseSensitivity cs);

// The two switches of a check-box dialog, read with exact keys: a key that comes again before
// both were seen overrides its earlier value; the scan ends once both were seen. Missing keys
// are appended with their defaults ("1" is on), K1's line first.
struct Switches {
    bool check1 = false;
    bool check2 = false;
    bool appended = false; // a line was appended: the caller writes the file
};
Switches ReadSwitches(QStringList& lines, const QString& key1, const QString& default1, const QString& key2,
                      const QString& default2);

// Rewrites the dialog's two keys as "1" or "0" (appending missing keys with their defaults
// first); every line of either key up to the point where both were seen is rewritten.
void WriteSwitches(QStringList& lines, const QString& key1, bool on1, const QString& default1,
                   const QString& key2, bool on2, const QString& default2);

} // namespace config
