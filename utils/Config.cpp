/*
 * Reads, edits and rewrites a text file of key=value lines. GetStrFromIni and SetStrFromIni load
 * the whole file as a list of lines, look up or change one line in it, and write the whole list
 * back only when a line was added or changed. Nothing is kept between calls, so the next call sees
 * a change made elsewhere. Decoding and encoding form a matched pair: lines nobody touches keep
 * their bytes through a rewrite, and only their line ends become LF.
 */
#include "utils/Config.h"

#include "platform/Exceptions.h"
#include "utils/UtilsUnit.h"

#include <QFile>
#include <QSaveFile>

namespace config {

QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

namespace {
// Bytes that are not valid UTF-8 (an older writer, a hand edit) are carried through the text as
// the lone surrogates U+DC80..U+DCFF, one per byte, and written back as the same bytes, so a
// line that nobody changes keeps its bytes. Valid UTF-8 never decodes to a lone surrogate.
constexpr char16_t kEscapedByteBase = 0xDC00;

// Returns the byte count of the UTF-8 sequence at p, or 0 when it is malformed or cut off by the
// end of the data; left must be at least 1. E2 82 AC gives 0x2, then 0x82, then 0x20AC, and
// returns 3. codePoint is usable only when the result is not 0.
int SequenceLength(const uchar* p, qsizetype left, char32_t& codePoint) {
    const uchar b0 = p[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    char32_t min;
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character;
    // a lead byte above F4 would go past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        codePoint = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        codePoint = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        codePoint = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms (E0 80 80 gives 0), values past the end
    // (F4 90 80 80 gives 0x110000) or encoded surrogates (ED B2 80 gives 0xDC80). The last would
    // be mistaken for an escaped byte when written back.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

QString DecodeKeepingBytes(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t codePoint = 0;
        const int length = SequenceLength(p + i, n - i, codePoint);
        // Only one byte is escaped before trying again, so a valid sequence right after a bad byte
        // is still decoded. ASCII never fails, so the result stays within the escape range: a lone
        // E9 becomes U+DCE9.
        if (length == 0) {
            text += QChar(char16_t(kEscapedByteBase + p[i]));
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        i += length;
    }
    return text;
}

// Ordinary text is converted in runs. An escaped unit ends the run before it and is written as its
// single byte, which toUtf8 would not give back.
QByteArray EncodeKeepingBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // A low surrogate in this range may also be half of a real character: U+1F4A9 is D83D
        // DCA9. The unit before it tells the two apart.
        const bool escaped = u >= kEscapedByteBase + 0x80 && u <= kEscapedByteBase + 0xFF &&
                             !(i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (!escaped)
            continue;
        flush(i);
        bytes += char(u - kEscapedByteBase);
        runStart = i + 1;
    }
    flush(text.size());
    return bytes;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // Text that ends with a line end adds no empty last line, so reading and rewriting a file does
    // not make it grow.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when it failed part way. Callers write the lines back, so a
    // partial list must not pass for the whole file.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return SplitLines(DecodeKeepingBytes(bytes));
}

void WriteLines(const QString& path, const QStringList& lines) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        bytes += EncodeKeepingBytes(line);
        bytes += '\n';
    }
    // Written beside the file and renamed over it, so a write that fails half-way (a full disk, a
    // size limit) leaves the old file whole instead of a truncated one.
    QSaveFile file(path);
    // Where no new file can be made in the folder, the existing one is written in place, without
    // that protection.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

// Either output may be null, and both stay untouched when there is no "=". Later ones belong to
// the value: " a = b=c" gives "a" and "b=c".
bool SplitLine(const QString& line, QString* key, QString* value) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (key)
        *key = TrimControl(line.left(eq));
    if (value)
        *value = TrimControl(line.mid(eq + 1));
    return true;
}

int FindKey(const QStringList& lines, const QString& key, Qt::CaseSensitivity cs) {
    const QString wanted = TrimControl(key);
    QString lineKey;
    for (int i = 0; i < lines.size(); ++i) {
        if (!SplitLine(lines.at(i), &lineKey, nullptr))
            continue;
        const bool same = cs == Qt::CaseSensitive ? lineKey == wanted : lineKey.toLower() == wanted.toLower();
        if (same)
            return i;
    }
    return -1;
}

bool SetValue(QStringList& lines, const QString& key, const QString& value, Qt::CaseSensitivity cs) {
    const QString k = TrimControl(key);
    const QString newLine = k + QLatin1Char('=') + TrimControl(value);
    const int i = FindKey(lines, k, cs);
    if (i < 0) {
        lines << newLine;
        return true;
    }
    QString current;
    SplitLine(lines.at(i), nullptr, &current);
    // An equal value leaves the line with its own spacing and key spelling: "Key = 1" set to "1"
    // is no change.
    if (current == value)
        return false;
    lines[i] = newLine;
    return true;
}

Switches ReadSwitches(QStringList& lines, const QString& key1, const QString& default1, const QString& key2,
                      const QString& default2) {
    Switches result;
    bool seen1 = false;
    bool seen2 = false;
    QString key;
    QString value;
    for (const QString& line : std::as_const(lines)) {
        if (!SplitLine(line, &key, &value))
            continue;
        // With K1=1, K1=0, K2=1 check1 ends up false; with K1=1, K2=1, K1=0 the last line is not
        // reached and check1 is true.
        if (key == key1) {
            result.check1 = value == QLatin1String("1");
            seen1 = true;
        } else if (key == key2) {
            result.check2 = value == QLatin1String("1");
            seen2 = true;
        }
        if (seen1 && seen2)
            break;
    }
    if (!seen1) {
        lines << key1 + QLatin1Char('=') + default1;
        result.check1 = default1 == QLatin1String("1");
        result.appended = true;
    }
    if (!seen2) {
        lines << key2 + QLatin1Char('=') + default2;
        result.check2 = default2 == QLatin1String("1");
        result.appended = true;
    }
    return result;
}

void WriteSwitches(QStringList& lines, const QString& key1, bool on1, const QString& default1,
                   const QString& key2, bool on2, const QString& default2) {
    ReadSwitches(lines, key1, default1, key2, default2);
    bool seen1 = false;
    bool seen2 = false;
    QString key;
    for (QString& line : lines) {
        if (!SplitLine(line, &key, nullptr))
            continue;
        if (key == key1) {
            line = key1 + (on1 ? QStringLiteral("=1") : QStringLiteral("=0"));
            seen1 = true;
        } else if (key == key2) {
            line = key2 + (on2 ? QStringLiteral("=1") : QStringLiteral("=0"));
            seen2 = true;
        }
        // Stops at the same line as ReadSwitches does, so every line that could decide a value has
        // been rewritten and reading back gives on1 and on2.
        if (seen1 && seen2)
            break;
    }
}

} // namespace config

QString ConfigFilePath() {
    return AppDataPath + QStringLiteral("config.txt");
}

QString GetStrFromIni(const QString& key, const QString& defaultValue) {
    const QString path = ConfigFilePath();
    QStringList lines = config::ReadLines(path);
    const QString k = config::TrimControl(key);
    const int i = config::FindKey(lines, k, Qt::CaseInsensitive);
    if (i >= 0) {
        QString value;
        config::SplitLine(lines.at(i), nullptr, &value);
        return value;
    }
    // The default is stored but not returned: this call gives an empty string, and the next one
    // finds the line and gives the default.
    lines << k + QLatin1Char('=') + defaultValue;
    config::WriteLines(path, lines);
    return QString();
}

void SetStrFromIni(const QString& key, const QString& value) {
    const QString path = ConfigFilePath();
    QStringList lines = config::ReadLines(path);
    if (config::SetValue(lines, key, value, Qt::CaseInsensitive))
        config::WriteLines(path, lines);
}
