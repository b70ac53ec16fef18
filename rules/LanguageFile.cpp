#include "rules/LanguageFile.h"

#include "platform/Exceptions.h"
#include "utils/Config.h"

#include <QFile>

const std::array<TLangRec, 18> LLangs{{
    {QStringLiteral("English"), QStringLiteral("en_US.json"), 6001},
    {QStringLiteral("繁體中文"), QStringLiteral("zh_TW.json"), 6002},
    {QStringLiteral("简体中文"), QStringLiteral("zh_CN.json"), 6003},
    {QStringLiteral("Česky"), QStringLiteral("cs.json"), 6004},
    {QStringLiteral("Dansk"), QStringLiteral("da.json"), 6005},
    {QStringLiteral("Deutsch"), QStringLiteral("de.json"), 6006},
    {QStringLiteral("Español"), QStringLiteral("es.json"), 6007},
    {QStringLiteral("Suomi"), QStringLiteral("fi.json"), 6008},
    {QStringLiteral("Français"), QStringLiteral("fr.json"), 6009},
    {QStringLiteral("Italiano"), QStringLiteral("it.json"), 6010},
    {QStringLiteral("日本語"), QStringLiteral("jp.json"), 6011},
    {QStringLiteral("Norsk"), QStringLiteral("nb.json"), 6012},
    {QStringLiteral("Polski"), QStringLiteral("pl.json"), 6013},
    {QStringLiteral("Português"), QStringLiteral("pt.json"), 6014},
    {QStringLiteral("Русский"), QStringLiteral("ru.json"), 6015},
    {QStringLiteral("Svenska"), QStringLiteral("sv.json"), 6016},
    {QStringLiteral("한국어"), QStringLiteral("ko.json"), 6017},
    {QStringLiteral("Nederlands"), QStringLiteral("nl.json"), 6018},
}};

int FindLanguage(int32_t code) {
    for (size_t i = 0; i < LLangs.size(); ++i) {
        if (LLangs[i].code == code)
            return int(i);
    }
    return -1;
}

int LanguageTextIdIndex(const QString& key) {
    for (size_t i = 0; i < LanguageTextIds.size(); ++i) {
        if (key == QString::number(LanguageTextIds[i]))
            return int(i);
    }
    return -1;
}

QString ProcNewLine(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('n')) {
            result += QLatin1Char('\n');
            ++i;
        } else {
            result += text.at(i);
        }
    }
    return result;
}

namespace {

// The text without its first character and `tail` characters at the end; empty when that
// leaves nothing (a lone quote is both first and last).
QString Strip(const QString& text, qsizetype tail) {
    const qsizetype keep = text.size() - 1 - tail;
    return keep > 0 ? text.mid(1, keep) : QString();
}

} // namespace

bool ParseLanguageLine(const QString& line, QString& key, QString& value) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    key = config::TrimControl(line.left(colon));
    value = ProcNewLine(config::TrimControl(line.mid(colon + 1)));
    if (key.startsWith(QLatin1Char('"')))
        key = Strip(key, 1);
    if (value.startsWith(QLatin1Char('"')))
        value = Strip(value, value.endsWith(QLatin1Char(',')) ? 2 : 1);
    return true;
}

QStringList ReadLanguageLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    bytes.clear();

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}
