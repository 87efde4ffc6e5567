/*
 * Holds an INI file as its raw lines plus an index of sections and entries rebuilt from those
 * lines, so that edits keep the file's comments, spacing, line endings and byte-order mark. Load
 * reads with a size limit and marks a file it cannot read as unwritable; Parse splits the bytes
 * into lines and Reindex builds the index. Lookups match section and key names without regard to
 * case and take the first match. Edits change m_lines and then call Reindex, because entries hold
 * line numbers; Content joins the lines again and Save writes them atomically.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

QByteArray Trimmed(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // The cast keeps bytes of 0x80 and above, such as UTF-8 sequences, from ever counting as
    // space; all bytes up to ' ' do.
    while (begin < end && static_cast<unsigned char>(bytes[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(bytes[end - 1]) <= ' ') {
        --end;
    }
    return bytes.mid(begin, end - begin);
}

// Text of a name or value. QString::fromUtf8 drops a leading U+FEFF as a byte-order mark, which
// would lose a value beginning with that character; the file's own mark is handled by Parse.
QString FromUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool IsSectionHeader(const QByteArray& trimmedLine)
{
    // Any line starting with '[' is a header, with or without a closing ']'.
    return trimmedLine.startsWith('[');
}

QString SectionName(const QByteArray& trimmedLine)
{
    // The last "]" closes the name: a registry key name may hold "]" itself.
    const auto close = trimmedLine.lastIndexOf(']');
    // Example: "[a]b]" gives "a]b"; "[abc" with no ']' gives "abc".
    const QByteArray inner = close < 0 ? trimmedLine.mid(1) : trimmedLine.mid(1, close - 1);
    return FromUtf8(Trimmed(inner));
}

// Splits "key = value" into its trimmed key and value; false for comments and lines without "=".
bool SplitKeyValue(const QByteArray& trimmedLine, QByteArray& key, QByteArray& value)
{
    // Only ';' starts a comment, and only as the first non-space character.
    if (trimmedLine.isEmpty() || trimmedLine.startsWith(';')) {
        return false;
    }
    // The first '=' splits, so a value may hold '=': "a = b=c" gives key "a" and value "b=c".
    const auto equals = trimmedLine.indexOf('=');
    if (equals < 0) {
        return false;
    }
    key = Trimmed(trimmedLine.left(equals));
    value = Trimmed(trimmedLine.mid(equals + 1));
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a name or value would split the line and inject new entries.
QByteArray OneLine(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

} // namespace

IniFile IniFile::Load(const QString& path)
{
    IniFile ini;
    ini.m_path = path;
    const QFileInfo info(path);
    // A missing file gives an empty, writable file. A dangling link goes on and fails isFile
    // below, so it is marked unwritable.
    if (!info.exists() && !info.isSymLink()) {
        return ini;
    }
    QFile file(path);
    // Folders, files over the limit and files that cannot be opened become unwritable, so Save
    // refuses instead of replacing them with the little it holds.
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        ini.m_writable = false;
        return ini;
    }
    // Room for what the file holds (not for the largest file allowed: every lookup reads the file
    // again), then whatever it gained meanwhile, up to the limit.
    QByteArray content = file.read(std::min(file.size(), kMaxFileSize + 1));
    // atEnd false means the file grew after it was sized; the second read takes no more than
    // brings the total to one byte over the limit.
    if (content.size() <= kMaxFileSize && !file.atEnd()) {
        content += file.read(kMaxFileSize + 1 - content.size());
    }
    // One byte over the limit is enough to tell the file was too large.
    if (content.size() > kMaxFileSize) {
        ini.m_writable = false;
        return ini;
    }
    ini.Parse(std::move(content));
    return ini;
}

IniFile IniFile::FromContent(const QString& path, QByteArray content)
{
    IniFile ini;
    ini.m_path = path;
    ini.Parse(std::move(content));
    return ini;
}

void IniFile::Parse(QByteArray content)
{
    // Remembered so that Content writes the mark back.
    if (content.startsWith(kBom)) {
        m_bom = true;
        content.remove(0, 3);
    }
    const auto firstBreak = content.indexOf('\n');
    // The line-break style is taken from the first break only; firstBreak > 0 keeps the index in
    // range.
    if (firstBreak > 0 && content[firstBreak - 1] == '\r') {
        m_newline = "\r\n";
    }
    // One final break is dropped so the split yields no empty last line; Content adds a break
    // after every line, so "a\nb\n" comes back unchanged and "a\nb" gains one.
    if (content.endsWith('\n')) {
        content.chop(1);
    }
    // Empty content stays with no lines rather than one empty line.
    if (!content.isEmpty()) {
        m_lines = content.split('\n');
        for (auto& line : m_lines) {
            // Each line loses its own '\r', so mixed endings read alike; all are written back with
            // m_newline.
            if (line.endsWith('\r')) {
                line.chop(1);
            }
        }
    }
    Reindex();
}

void IniFile::Reindex()
{
    m_sections.clear();
    // Lines before the first header stay in m_lines but belong to no section, so their keys are
    // never found.
    for (int i = 0; i < m_lines.size(); ++i) {
        const QByteArray trimmed = Trimmed(m_lines[i]);
        if (IsSectionHeader(trimmed)) {
            if (!m_sections.isEmpty()) {
                m_sections.back().end = i;
            }
            // The end is a placeholder until the next header or the end of the lines sets it.
            m_sections.append({SectionName(trimmed), i, -1, {}});
            continue;
        }
        QByteArray key;
        QByteArray value;
        if (!m_sections.isEmpty() && SplitKeyValue(trimmed, key, value)) {
            m_sections.back().entries.append({FromUtf8(key), FromUtf8(value), i});
        }
    }
    if (!m_sections.isEmpty()) {
        m_sections.back().end = static_cast<int>(m_lines.size());
    }
}

const IniFile::Section* IniFile::FindSection(const QString& section) const
{
    // When a header repeats, the first section of that name wins; later ones are ignored by
    // lookups and edits.
    for (const Section& candidate : m_sections) {
        if (SameName(candidate.name, section)) {
            return &candidate;
        }
    }
    return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(const Section& section, const QString& key)
{
    for (const Entry& entry : section.entries) {
        if (SameName(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const
{
    const Section* found = FindSection(section);
    const Entry* entry = found != nullptr ? FindEntry(*found, key) : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    const QString& value = entry->value;
    // One pair of matching quotes is stripped: "\"abc\"" gives abc, while "'abc" and a lone quote
    // stay as they are.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QString IniFile::String(const QString& section, const QString& key, const QString& defaultValue,
                        int bufferChars) const
{
    // At most bufferChars - 1 UTF-16 units: with 5, "abcdefg" becomes "abcd"; 1 or less gives an
    // empty string.
    return CutToUnits(Value(section, key).value_or(defaultValue), bufferChars - 1);
}

int IniFile::Int(const QString& section, const QString& key, int defaultValue) const
{
    return ParseInt(Value(section, key).value_or(QString()), defaultValue);
}

int IniFile::ParseInt(const QString& text, int defaultValue)
{
    // Only a missing or empty value gives the default; text without leading digits, such as "abc",
    // gives 0.
    return text.isEmpty() ? defaultValue : ParseLeadingInt(text).value_or(0);
}

std::optional<int> IniFile::ParseLeadingInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // The limit is one past INT_MAX so that "-2147483648" still fits; clamping each step keeps a
    // long run of digits from overflowing.
    constexpr qint64 kLimit = qint64{std::numeric_limits<int>::max()} + 1;
    qint64 value = 0;
    const qsizetype firstDigit = i;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Example: "99999999999" clamps to 2147483648, returned as 2147483647, or as -2147483648
        // when negative.
        value = std::min(kLimit, value * 10 + (text[i].unicode() - '0'));
    }
    // A sign or space with no digit after it, as in "-x", has no number.
    if (i == firstDigit) {
        return std::nullopt;
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

QString IniFile::CutToUnits(const QString& text, int maxUnits)
{
    if (maxUnits <= 0) {
        return {};
    }
    if (text.size() <= maxUnits) {
        return text;
    }
    QString cut = text.left(maxUnits);
    // The cut never ends on half a surrogate pair, so the result may be one unit shorter than
    // maxUnits.
    if (cut.back().isHighSurrogate()) {
        cut.chop(1);
    }
    return cut;
}

void IniFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    const Section* found = FindSection(section);
    if (found == nullptr) {
        // A new section is appended at the end, set off by one blank line unless the file is empty
        // or already ends blank.
        if (!m_lines.isEmpty() && !Trimmed(m_lines.back()).isEmpty()) {
            m_lines.append(QByteArray());
        }
        m_lines.append('[' + OneLine(section) + ']');
        m_lines.append(OneLine(key) + '=' + OneLine(value));
    } else if (const Entry* entry = FindEntry(*found, key)) {
        // The key keeps the spelling the file gave it.
        m_lines[entry->line] = entry->key.toUtf8() + '=' + OneLine(value);
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        int insertAt = found->end;
        // Example: header at 0, "a=1" at 1, a blank at 2, the next header at 3: end is 3, insertAt
        // steps back to 2, and the blank stays before the next header. It never moves above the
        // line after the header.
        while (insertAt > found->header + 1 && Trimmed(m_lines[insertAt - 1]).isEmpty()) {
            --insertAt;
        }
        m_lines.insert(insertAt, OneLine(key) + '=' + OneLine(value));
    }
    Reindex();
}

void IniFile::RemoveKey(const QString& section, const QString& key)
{
    const Section* found = FindSection(section);
    const Entry* entry = found != nullptr ? FindEntry(*found, key) : nullptr;
    if (entry != nullptr) {
        // Only the first entry with that key goes; a repeated key stays.
        m_lines.removeAt(entry->line);
        Reindex();
    }
}

void IniFile::RemoveSection(const QString& section)
{
    // Every section of that name, in one pass: a damaged file may repeat a header many thousand
    // times, and indexing again after each removal would take time by the square of that.
    QList<QByteArray> kept;
    // from is the first line of the stretch still to keep; a section's end is the next header, so
    // its lines go with it.
    int from = 0;
    for (const Section& candidate : m_sections) {
        if (SameName(candidate.name, section)) {
            kept.append(m_lines.mid(from, candidate.header - from));
            from = candidate.end;
        }
    }
    // from stays 0 only when no section matched, since a section's end is always past its header.
    if (from == 0) {
        return;
    }
    kept.append(m_lines.mid(from));
    m_lines = std::move(kept);
    Reindex();
}

QByteArray IniFile::Content() const
{
    QByteArray content;
    if (m_bom) {
        content += kBom;
    }
    for (const auto& line : m_lines) {
        content += line;
        // Every line, the last one included, is followed by the file's line break.
        content += m_newline;
    }
    return content;
}

WriteResult IniFile::Save() const
{
    if (!m_writable) {
        return WriteResult::Failed(
            QStringLiteral("%1 could not be read, so it is not overwritten").arg(m_path));
    }
    // Owner-only rights: the saved file is narrowed to 0600 even if it was wider.
    return AtomicFile::Write(m_path, Content(), AtomicFile::FileAccess::OwnerOnly);
}

QString IniFile::ReadString(const QString& path, const QString& section, const QString& key,
                            const QString& defaultValue, int bufferChars)
{
    return Load(path).String(section, key, defaultValue, bufferChars);
}

int IniFile::ReadInt(const QString& path, const QString& section, const QString& key, int defaultValue)
{
    return Load(path).Int(section, key, defaultValue);
}

WriteResult IniFile::WriteString(const QString& path, const QString& section, const QString& key,
                                 const QString& value)
{
    // Each call reads, changes and writes the whole file; a missing file is created with just this
    // section and key.
    IniFile ini = Load(path);
    ini.SetValue(section, key, value);
    return ini.Save();
}
