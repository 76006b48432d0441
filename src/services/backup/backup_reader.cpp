/*
 * Reads a clinic backup, one large JSON object, as a stream, checks it along the way and hands out
 * its documents one at a time. The constructor opens the file and parses the head up to the
 * opening brace of "documents"; next() then yields one document per call, and at the closing brace
 * finish() compares the totals with the head and fixes the digest. The parsing methods pull their
 * input through peekByte() and takeByte(), which share the buffer, the position and the running
 * SHA-256, so bytes are consumed strictly in file order and there is no way back. Trouble is
 * thrown as BackupFileError, whose code tells a file that cannot be read, a truncated one, bad
 * JSON, a foreign file, a newer format and damaged content apart.
 */
#include "services/backup/backup_reader.h"

#include "services/backup/backup_service.h"
#include "services/clinic_collections.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace services {

namespace backup_reader_detail {

// One read asks for 1 MiB (1048576 bytes), so memory use by the raw text stays at one chunk
// however large the file is.
constexpr qsizetype chunkBytes = 1 << 20;
// Deeper than the database lets a written document nest (it refuses more than 100 levels), with room for
// the tag object: no export writes more.
constexpr int deepestValue = 102;

// An object holding this key is not a plain map but a value JSON has no form for, such as a time
// or bytes; readObject() turns it back.
const QString& tagKey()
{
    static const QString key = QStringLiteral("__fs__");
    return key;
}

// Appends one code point as one to four UTF-8 bytes. U+00E9, for example, takes the second branch:
// 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9. Surrogate halves must not be
// passed in; readString() joins or refuses them first.
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Answers -1 for anything but a hex digit, which readString() takes as a broken escape.
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The export's time text, "yyyy-MM-ddTHH:mm:ss.ffffffZ", back to its instant; nothing for any other text.
std::optional<cloud::Timestamp> parseUtc(const QString& text)
{
    // The length is tested first because at() needs a valid index: 19 characters of date and time,
    // the point, six digits and the Z make 27.
    if (text.size() != 27 || text.at(10) != QLatin1Char('T') || text.at(19) != QLatin1Char('.')
        || text.at(26) != QLatin1Char('Z'))
        return std::nullopt;
    const QDateTime seconds = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!seconds.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 micros = text.mid(20, 6).toLongLong(&ok);
    // toLongLong() alone would also take a sign or leading space, as in "+12345", and isDigit()
    // alone accepts digits of other scripts. Together with the upper bound only '0' to '9' pass.
    for (int i = 20; i < 26; ++i) {
        if (!text.at(i).isDigit() || text.at(i).unicode() > '9')
            return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    // fromString() reads the text as local time, so the same date and time are set again as UTC;
    // otherwise the result would shift by the computer's offset. "1969-12-31T23:59:59.500000Z"
    // gives -1 second, and -1000000 + 500000 makes -500000 microseconds: the fraction is added
    // before 1970 too.
    const QDateTime utc(seconds.date(), seconds.time(), Qt::UTC);
    return cloud::Timestamp { utc.toSecsSinceEpoch() * 1000000 + micros };
}

} // namespace backup_reader_detail

namespace brd = backup_reader_detail;

// The code is for the program to branch on, while the reason becomes the text of what().
BackupFileError::BackupFileError(QString code, const QString& why)
    : std::runtime_error(why.toStdString())
    , m_code(std::move(code))
{
}

// Throws when the file cannot be opened or its head is not acceptable, so a constructed reader
// already has its head filled and stands before the first document. The hash has to exist before
// readHead(), since the first peekByte() feeds it.
BackupReader::BackupReader(const QString& path)
    : m_file(path)
    , m_hash(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256))
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw BackupFileError(QString::fromLatin1(BackupFileError::unreadable),
            QStringLiteral("the file cannot be opened: ") + m_file.errorString());
    m_size = m_file.size();
    readHead();
}

BackupReader::~BackupReader() = default;

// The name a document is counted under: the collection directly holding it. "a/b" counts under
// "a", and the nested "a/b/c/d" under "c", the last segment but one.
QString BackupReader::countedName(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() <= 2 ? segments.value(0) : segments.at(segments.size() - 2);
}

// The next byte without taking it, or -1 at the end of the file. It refills the buffer when that
// is used up, so a peek can read from disk and throw.
int BackupReader::peekByte()
{
    if (m_pos >= m_buffer.size()) {
        if (m_eof)
            return -1;
        m_buffer = m_file.read(brd::chunkBytes);
        m_pos = 0;
        // An empty read means either a failure or the end, and only the file's error state tells
        // them apart. The end is remembered, so later peeks do not read again.
        if (m_buffer.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                throw BackupFileError(QString::fromLatin1(BackupFileError::unreadable),
                    QStringLiteral("the file cannot be read: ") + m_file.errorString());
            m_eof = true;
            return -1;
        }
        // A chunk is hashed when it is loaded, not when its bytes are consumed. The digest
        // therefore covers the file exactly once, but is complete only when the end has been
        // reached.
        m_hash->addData(m_buffer);
    }
    // Without the cast a byte from 0x80 up could turn negative where char is signed and be
    // mistaken for the end.
    return static_cast<unsigned char>(m_buffer.at(m_pos));
}

// Takes a byte that the grammar requires, so the end of the file here is an error (cutShort) and
// callers need no check of their own. Where the end is allowed, peekByte() has to be used.
int BackupReader::takeByte()
{
    const int c = peekByte();
    if (c < 0)
        throw BackupFileError(QString::fromLatin1(BackupFileError::cutShort),
            QStringLiteral("the file ends after %1 bytes, inside the backup").arg(m_consumed));
    ++m_pos;
    ++m_consumed;
    return c;
}

void BackupReader::skipSpace()
{
    // Only the four whitespace characters of JSON count. The end of the file gives -1, which stops
    // the loop without an error.
    for (int c = peekByte(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peekByte()) {
        ++m_pos;
        ++m_consumed;
    }
}

// Does not return: readValue() ends with this call instead of a result. The position is the number
// of bytes consumed so far, so an offending byte that was already taken is included in it.
void BackupReader::syntax(const QString& why)
{
    throw BackupFileError(
        QString::fromLatin1(BackupFileError::notJson), QStringLiteral("not JSON at byte %1: ").arg(m_consumed) + why);
}

void BackupReader::expect(char c)
{
    skipSpace();
    const int got = takeByte();
    if (got != c)
        syntax(QStringLiteral("expected '%1'").arg(QLatin1Char(c)));
}

// Reads a quoted text. Raw bytes and decoded escapes are gathered as UTF-8 and converted in one go
// at the end, so a character whose bytes fall into two chunks still comes out whole.
QString BackupReader::readString()
{
    skipSpace();
    if (takeByte() != '"')
        syntax(QStringLiteral("expected text"));
    QByteArray utf8;
    for (;;) {
        const int c = takeByte();
        if (c == '"')
            break;
        // JSON requires control characters to be escaped, so a raw line break inside the quotes is
        // refused.
        if (c < 0x20)
            syntax(QStringLiteral("a control character inside text"));
        if (c != '\\') {
            utf8 += char(c);
            continue;
        }
        const int e = takeByte();
        switch (e) {
        case '"':
        case '\\':
        case '/':
            utf8 += char(e);
            break;
        case 'b':
            utf8 += '\b';
            break;
        case 'f':
            utf8 += '\f';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'u': {
            // Four hex digits, no fewer: "00e9" builds up as 0, 0, 14, 233.
            const auto unit = [this]() {
                int v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = brd::hexValue(takeByte());
                    if (h < 0)
                        syntax(QStringLiteral("a broken \\u escape"));
                    v = v * 16 + h;
                }
                return char32_t(v);
            };
            char32_t cp = unit();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (takeByte() != '\\' || takeByte() != 'u')
                    syntax(QStringLiteral("half a surrogate pair"));
                const char32_t low = unit();
                if (low < 0xDC00 || low > 0xDFFF)
                    syntax(QStringLiteral("half a surrogate pair"));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                syntax(QStringLiteral("half a surrogate pair"));
            }
            brd::appendUtf8(utf8, cp);
            break;
        }
        default:
            syntax(QStringLiteral("an unknown escape"));
        }
    }
    // Stateless makes a sequence broken off at the end of the text an error instead of a remainder
    // kept for another call. The conversion happens on assignment to the QString, so hasError()
    // must be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        syntax(QStringLiteral("text that is not UTF-8"));
    return text;
}

// Takes the colon as well, so the next thing to read is the value.
QString BackupReader::readKey()
{
    QString key = readString();
    expect(':');
    return key;
}

// Collects the run of characters that can occur in a number, then checks the whole run against the
// grammar. The character after it is only peeked at and stays for the caller. "1-2" is collected
// entire and refused, because the check stops at the second '-'.
cloud::Value BackupReader::readNumber()
{
    QByteArray token;
    for (int c = peekByte(); c >= 0 && (std::isdigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E');
         c = peekByte())
        token += char(takeByte());
    // JSON's grammar: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
    qsizetype i = 0;
    if (i < token.size() && token.at(i) == '-')
        ++i;
    const qsizetype intStart = i;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token.at(i))))
        ++i;
    // At least one digit is needed, and a zero may only stand alone: "0" and "-0" pass, "01" and
    // "-" do not.
    bool valid = i > intStart && !(token.at(intStart) == '0' && i - intStart > 1);
    // A fraction or an exponent makes the value a double, otherwise it stays a 64-bit integer. So
    // 1 and 1.0 come back as different types, which the count checks in readHead() depend on.
    bool real = false;
    if (valid && i < token.size() && token.at(i) == '.') {
        real = true;
        const qsizetype from = ++i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token.at(i))))
            ++i;
        valid = i > from;
    }
    if (valid && i < token.size() && (token.at(i) == 'e' || token.at(i) == 'E')) {
        real = true;
        ++i;
        if (i < token.size() && (token.at(i) == '+' || token.at(i) == '-'))
            ++i;
        const qsizetype from = i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token.at(i))))
            ++i;
        valid = i > from;
    }
    if (!valid || i != token.size())
        syntax(QStringLiteral("a malformed number"));
    const char* begin = token.constData();
    const char* end = begin + token.size();
    if (real) {
        double value = 0;
        const std::from_chars_result r = std::from_chars(begin, end, value);
        // The grammar is already met here, so a failure such as 1e400 is reported as damaged
        // content and not as bad JSON.
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
            throw BackupFileError(QString::fromLatin1(BackupFileError::damaged),
                QStringLiteral("a number out of range: ") + QString::fromLatin1(token));
        return value;
    }
    qint64 value = 0;
    // Whole numbers must fit qint64: 9223372036854775807 passes, and one more is refused rather
    // than rounded to a double.
    const std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec != std::errc() || r.ptr != end)
        throw BackupFileError(QString::fromLatin1(BackupFileError::damaged),
            QStringLiteral("a whole number out of range: ") + QString::fromLatin1(token));
    return value;
}

// An empty array is recognised before the loop, because after '[' or ',' the loop insists on a
// value. "[1,]" thus fails in readValue(), which does not accept ']'.
cloud::Value BackupReader::readArray(int depth)
{
    expect('[');
    cloud::ValueList list;
    skipSpace();
    if (peekByte() == ']') {
        takeByte();
        return list;
    }
    for (;;) {
        list.append(readValue(depth + 1));
        skipSpace();
        const int c = takeByte();
        if (c == ']')
            return list;
        if (c != ',')
            syntax(QStringLiteral("expected ',' or ']'"));
    }
}

// Reads the complete object first and looks for the tag afterwards, so the order of the tag and
// its value in the file does not matter.
cloud::Value BackupReader::readObject(int depth)
{
    expect('{');
    cloud::ValueMap map;
    skipSpace();
    if (peekByte() == '}') {
        takeByte();
        return map;
    }
    for (;;) {
        const QString key = readKey();
        // A map keeps one value per key, so without this check one of two entries would vanish
        // unnoticed.
        if (map.contains(key))
            throw BackupFileError(QString::fromLatin1(BackupFileError::damaged),
                QStringLiteral("the key \"") + key + QStringLiteral("\" twice in one object"));
        map.insert(key, readValue(depth + 1));
        skipSpace();
        const int c = takeByte();
        if (c == '}')
            break;
        if (c != ',')
            syntax(QStringLiteral("expected ',' or '}'"));
    }
    const auto tag = map.constFind(brd::tagKey());
    if (tag == map.constEnd())
        return map;
    // A tagged value: exactly what the export writes, or the file is not one of ours.
    const QString kind = tag->toString();
    const cloud::Value text = map.value(QStringLiteral("value"));
    const auto damaged
        = [&](const QString& why) { return BackupFileError(QString::fromLatin1(BackupFileError::damaged), why); };
    if (!tag->isString())
        throw damaged(QStringLiteral("a tag that is not text"));
    // These kinds are recognised but have no counterpart here, so they are reported as a newer
    // format and not as damage.
    if (kind == QLatin1String("geopoint") || kind == QLatin1String("ref"))
        throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
            QStringLiteral("a value of a kind this clinic cannot store: ") + kind);
    if (kind == QLatin1String("timestamp")) {
        // Size 2 means the tag and "value" with nothing beside them; an extra key makes the time
        // malformed.
        const std::optional<cloud::Timestamp> at
            = map.size() == 2 && text.isString() ? brd::parseUtc(text.toString()) : std::nullopt;
        if (!at)
            throw damaged(QStringLiteral("a malformed time"));
        return *at;
    }
    if (kind == QLatin1String("bytes")) {
        if (map.size() != 2 || !text.isString())
            throw damaged(QStringLiteral("malformed bytes"));
        // The abort option makes a stray character an error; by default the decoder would skip it
        // and return other bytes than were saved.
        const QByteArray::FromBase64Result bytes
            = QByteArray::fromBase64Encoding(text.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            throw damaged(QStringLiteral("malformed bytes"));
        return bytes.decoded;
    }
    throw damaged(QStringLiteral("an unknown tag \"") + kind + QLatin1Char('"'));
}

// Chooses the reader by the first byte, which is only peeked at because that reader consumes it
// itself. Callers outside the recursion start at depth 1 and arrays and objects add one per level,
// so depth 102 is read and 103 refused, which also bounds the use of the stack.
cloud::Value BackupReader::readValue(int depth)
{
    // A document nests as deep as the database lets one be written; the tag object is one level more.
    if (depth > brd::deepestValue)
        throw BackupFileError(QString::fromLatin1(BackupFileError::damaged), QStringLiteral("a value nested too deep"));
    skipSpace();
    const int c = peekByte();
    if (c == '{')
        return readObject(depth);
    if (c == '[')
        return readArray(depth);
    if (c == '"')
        return readString();
    if (c == '-' || (c >= '0' && c <= '9'))
        return readNumber();
    if (c < 0)
        takeByte(); // cut short
    // Compares byte by byte and does not look past the word: "truex" passes here and fails at the
    // caller, which expects a separator next.
    const auto word = [this](const char* w) {
        for (const char* p = w; *p; ++p) {
            if (takeByte() != *p)
                syntax(QStringLiteral("an unknown word"));
        }
    };
    if (c == 't') {
        word("true");
        return true;
    }
    if (c == 'f') {
        word("false");
        return false;
    }
    if (c == 'n') {
        word("null");
        return cloud::Value();
    }
    syntax(QStringLiteral("an unexpected character"));
}

// Reads the keys in one fixed order: project, exportedAt, documentCount, collectionCounts, an
// optional skipped, then documents. The order matters because the documents are streamed, and the
// counts must be known before them.
void BackupReader::readHead()
{
    const auto notBackup
        = [](const QString& why) { return BackupFileError(QString::fromLatin1(BackupFileError::notBackup), why); };
    skipSpace();
    if (peekByte() < 0)
        throw notBackup(QStringLiteral("the file is empty"));
    const int first = peekByte();
    if (first != '{') {
        // Valid JSON of another shape is somebody else's file (notBackup); any other first
        // character means it is not JSON at all.
        if (first == '[' || first == '"' || first == '-' || std::isdigit(first) || first == 't' || first == 'f'
            || first == 'n')
            throw notBackup(QStringLiteral("the file holds no JSON object"));
        syntax(QStringLiteral("the file does not start with JSON"));
    }
    expect('{');
    const QStringList head { QStringLiteral("project"), QStringLiteral("exportedAt"), QStringLiteral("documentCount"),
        QStringLiteral("collectionCounts") };
    const QStringList& collections = BackupService::collections();
    const QStringList& groups = BackupService::collectionGroups();
    const auto known = [&](const QString& name) { return collections.contains(name) || groups.contains(name); };
    for (const QString& expected : head) {
        const QString key = readKey();
        // While "exportedAt" is expected, a key outside the list reports a newer format, but
        // "documentCount" in that place reports that this is no backup. A wrong first key gives
        // notBackup in either case.
        if (key != expected) {
            // Our own keys in another order, or other keys: a backup laid out by something else. A key of ours
            // met later than its place means a newer layout.
            if (expected != head.first() && !head.contains(key))
                throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
                    QStringLiteral("an unknown key \"") + key + QLatin1Char('"'));
            throw notBackup(QStringLiteral("the key \"") + expected + QStringLiteral("\" is not in its place"));
        }
        const cloud::Value value = readValue(1);
        if (key == QLatin1String("project")) {
            if (!value.isString() || value.toString().isEmpty())
                throw notBackup(QStringLiteral("no project"));
            m_head.project = value.toString();
        } else if (key == QLatin1String("exportedAt")) {
            const std::optional<cloud::Timestamp> at
                = value.isString() ? brd::parseUtc(value.toString()) : std::nullopt;
            if (!at)
                throw notBackup(QStringLiteral("no export time"));
            m_head.exportedAtText = value.toString();
            m_head.exportedAt = *at;
        } else if (key == QLatin1String("documentCount")) {
            // The count must be written as a whole number: 3.0 arrives from readNumber() as a
            // double and is refused.
            if (!value.isInteger() || value.toInteger() < 0)
                throw notBackup(QStringLiteral("documentCount is not a count"));
            m_head.documentCount = value.toInteger();
        } else {
            // The stored key order is lost by the map: read the names again in the file's order is not
            // needed, the reading order of the export is the known one.
            if (!value.isMap())
                throw notBackup(QStringLiteral("collectionCounts is not an object"));
            const cloud::ValueMap counts = value.toMap();
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (!known(it.key()))
                    throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
                        QStringLiteral("an unknown collection \"") + it.key() + QLatin1Char('"'));
                if (!it.value().isInteger() || it.value().toInteger() < 0)
                    throw notBackup(QStringLiteral("a collection count that is not a count"));
            }
            // Walks the program's own lists, so the counts come out in that order and not in the
            // sorted order of the map. Collections the file does not mention are left out.
            for (const QString& name : collections + groups) {
                if (counts.contains(name))
                    m_head.collectionCounts.append({ name, counts.value(name).toInteger() });
            }
        }
        expect(',');
    }
    QString key = readKey();
    if (key == QLatin1String("skipped")) {
        const cloud::Value value = readValue(1);
        if (!value.isMap())
            throw notBackup(QStringLiteral("skipped is not an object"));
        const cloud::ValueMap skipped = value.toMap();
        for (const QString& name : collections + groups) {
            if (skipped.contains(name))
                m_head.skipped.append({ name, skipped.value(name).toString() });
        }
        // Only known names were copied, so a smaller result shows that the file names a collection
        // unknown here.
        if (m_head.skipped.size() != skipped.size())
            throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
                QStringLiteral("an unknown collection among the skipped"));
        expect(',');
        key = readKey();
    }
    if (key != QLatin1String("documents"))
        throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
            QStringLiteral("an unknown key \"") + key + QLatin1Char('"'));
    // Stops just inside the brace of "documents", which is where next() goes on.
    expect('{');
    m_inDocuments = true;
}

// Fills the document and answers true, or answers false once the end is reached and checked, and
// again on later calls. The path is overwritten before the checks, so after an exception the
// contents of the document must not be used.
bool BackupReader::next(BackupDocument& document)
{
    if (m_done)
        return false;
    skipSpace();
    // The first document has no comma before it; later ones need one. An empty "{}" goes straight
    // to finish(), while after a document anything but ',' or '}' is an error.
    if (m_read > 0 || peekByte() == '}') {
        const int c = takeByte();
        if (c == '}') {
            finish();
            return false;
        }
        if (m_read == 0 || c != ',')
            syntax(QStringLiteral("expected ',' or '}'"));
    }
    const auto damaged
        = [](const QString& why) { return BackupFileError(QString::fromLatin1(BackupFileError::damaged), why); };
    document.path = readKey();
    const QStringList segments = document.path.split(QLatin1Char('/'));
    // Paths alternate collection and document, so the number of segments is even: "a/b" passes,
    // "a/b/c" names a collection and is refused, and "a//b/c" fails on its empty segment.
    bool wellFormed = segments.size() >= 2 && segments.size() % 2 == 0;
    for (const QString& segment : segments)
        wellFormed
            = wellFormed && !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
    if (!wellFormed)
        throw damaged(QStringLiteral("a document path that is not one: ") + document.path);
    const QString name = countedName(document.path);
    if (!ClinicCollections::holds(document.path))
        throw BackupFileError(QString::fromLatin1(BackupFileError::newerFormat),
            QStringLiteral("a document of an unknown collection: ") + document.path);
    // The duplicate check in readObject() does not cover this level, because the documents object
    // is streamed here and not collected in a map.
    if (m_seenPaths.contains(document.path))
        throw damaged(QStringLiteral("the document ") + document.path + QStringLiteral(" twice"));
    const cloud::Value fields = readValue(1);
    if (!fields.isMap())
        throw damaged(QStringLiteral("the document ") + document.path + QStringLiteral(" is not an object"));
    document.fields = fields.toMap();
    // Recorded only after the fields were read whole, so a document that failed does not enter the
    // totals finish() compares.
    m_seenPaths.insert(document.path);
    ++m_seenPerName[name];
    ++m_read;
    return true;
}

// Runs after the brace closing "documents" was taken: closes the outer object, then holds the
// totals against the head. A backup is known to be complete only when this has passed, so
// documents handed out earlier are provisional until next() answers false.
void BackupReader::finish()
{
    expect('}');
    skipSpace();
    // Peeking up to the end also loads and hashes whatever is left of the file, so the digest
    // below may only be taken after this.
    if (peekByte() >= 0)
        syntax(QStringLiteral("text after the end of the backup"));
    const auto damaged
        = [](const QString& why) { return BackupFileError(QString::fromLatin1(BackupFileError::damaged), why); };
    if (m_read != m_head.documentCount)
        throw damaged(QStringLiteral("documentCount %1 but %2 documents").arg(m_head.documentCount).arg(m_read));
    for (const auto& [name, count] : std::as_const(m_head.collectionCounts)) {
        // A name without documents gives 0 here, so a collection listed with count 0 matches, and
        // one listed with 5 but absent is caught.
        if (m_seenPerName.value(name) != count)
            throw damaged(
                QStringLiteral("%1 counts %2 but holds %3").arg(name).arg(count).arg(m_seenPerName.value(name)));
    }
    // Documents of a collection whose read failed stay in the file; none of a collection named nowhere.
    for (auto it = m_seenPerName.constBegin(); it != m_seenPerName.constEnd(); ++it) {
        bool named = false;
        for (const auto& entry : std::as_const(m_head.collectionCounts))
            named = named || entry.first == it.key();
        for (const auto& entry : std::as_const(m_head.skipped))
            named = named || entry.first == it.key();
        if (!named)
            throw damaged(QStringLiteral("documents of %1, which the file does not count").arg(it.key()));
    }
    // Reached only when the checks above passed, so a digest exists only for a complete backup. In
    // hex it has 64 characters.
    m_digest = QString::fromLatin1(m_hash->result().toHex());
    m_seenPaths.clear();
    m_done = true;
}

} // namespace services
