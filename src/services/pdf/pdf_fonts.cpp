#include "services/pdf/pdf_fonts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>
#include <algorithm>
#include <QList>
#include <QRawFont>
#include <stdexcept>

namespace pdf {

namespace {

struct PdfFontFile {
    const char* path;
    bool bold;
};

// Regular faces first in each list: the order is the fallback order for a character.
constexpr PdfFontFile kPdfFontFiles[] = {
    {":/fonts/NotoSansArabic-Regular.ttf", false},
    {":/fonts/NotoSans-Regular.ttf", false},
    {":/fonts/NotoSansArabic-Bold.ttf", true},
    {":/fonts/NotoSans-Bold.ttf", true},
};

// Registered families by file content: the database keeps a font for the life of the process, so each
// file is added once, however many documents are made.
QHash<QByteArray, QString>& pdfRegisteredFonts()
{
    static QHash<QByteArray, QString> registered;
    return registered;
}

struct PdfFontFileHead {
    QByteArray head; // the font's 'head' table: its checksum and dates tell the files apart
    QByteArray bytes;
};

const QList<PdfFontFileHead>& pdfFontFileHeads()
{
    static const QList<PdfFontFileHead> heads = [] {
        QList<PdfFontFileHead> out;
        for (const PdfFontFile& file : kPdfFontFiles) {
            QFile font(QString::fromLatin1(file.path));
            if (!font.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = font.readAll();
            const QByteArray head = QRawFont(bytes, 12).fontTable("head");
            if (!head.isEmpty())
                out.append({head, bytes});
        }
        return out;
    }();
    return heads;
}

void pdfAppendBigEndian(QByteArray& out, quint32 value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A font of the system (the fallback for a character the document fonts lack) as a font file made of its
// own tables, so that its glyphs go into the PDF with their characters as the document fonts' do.
QByteArray pdfFontFileFromTables(const QRawFont& font)
{
    static constexpr const char* kTables[] = {
        "CFF ", "CFF2", "COLR", "CPAL", "GDEF", "GPOS", "GSUB", "HVAR", "MVAR", "OS/2", "STAT", "VORG", "avar",
        "cmap", "cvt ", "fpgm", "fvar", "gasp", "glyf", "gvar", "head", "hhea", "hmtx", "kern", "loca", "maxp",
        "name", "post", "prep", "vhea", "vmtx"}; // in tag order, as the table directory wants them
    QList<std::pair<QByteArray, QByteArray>> tables;
    for (const char* tag : kTables) {
        const QByteArray data = font.fontTable(tag);
        if (!data.isEmpty())
            tables.append({QByteArray(tag, 4), data});
    }
    const auto has = [&tables](const char* tag) {
        return std::any_of(tables.begin(), tables.end(), [tag](const auto& t) { return t.first == tag; });
    };
    if (!has("head") || !has("cmap") || !has("hmtx") || !has("maxp") || !(has("glyf") || has("CFF ")))
        return {};
    const quint32 count = quint32(tables.size());
    quint32 power = 1, log2 = 0;
    while (power * 2 <= count)
        power *= 2, ++log2;
    QByteArray out;
    pdfAppendBigEndian(out, has("CFF ") || has("CFF2") ? 0x4F54544F : 0x00010000, 4); // 'OTTO' or TrueType
    pdfAppendBigEndian(out, count, 2);
    pdfAppendBigEndian(out, power * 16, 2);
    pdfAppendBigEndian(out, log2, 2);
    pdfAppendBigEndian(out, count * 16 - power * 16, 2);
    quint32 offset = 12 + 16 * count;
    QByteArray body;
    for (const auto& [tag, data] : tables) {
        QByteArray padded = data;
        while (padded.size() % 4 != 0)
            padded.append('\0');
        quint32 checksum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4)
            checksum += qFromBigEndian<quint32>(padded.constData() + i);
        out.append(tag);
        pdfAppendBigEndian(out, checksum, 4);
        pdfAppendBigEndian(out, offset, 4);
        pdfAppendBigEndian(out, quint32(data.size()), 4);
        body.append(padded);
        offset += quint32(padded.size());
    }
    return out + body;
}

} // namespace

QByteArray pdfFontFileOf(const QRawFont& font)
{
    const QByteArray head = font.fontTable("head");
    if (head.isEmpty())
        return {};
    for (const PdfFontFileHead& file : pdfFontFileHeads())
        if (file.head == head)
            return file.bytes;
    // Made once per font for the life of the process: the bytes must stay where the PDF writer's faces read them.
    static QMutex lock;
    static QHash<QByteArray, QByteArray> rebuilt;
    const QByteArray key = head + font.familyName().toUtf8() + font.styleName().toUtf8();
    QMutexLocker locker(&lock);
    auto known = rebuilt.constFind(key);
    if (known == rebuilt.constEnd())
        known = rebuilt.insert(key, pdfFontFileFromTables(font));
    return known.value();
}

PdfFontTheme loadPdfFontTheme()
{
    PdfFontTheme theme;
    for (const PdfFontFile& file : kPdfFontFiles) {
        QFile font(QString::fromLatin1(file.path));
        if (!font.open(QIODevice::ReadOnly))
            throw std::runtime_error(std::string("cannot read font ") + file.path);
        const QByteArray bytes = font.readAll();
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        QString family = pdfRegisteredFonts().value(digest);
        if (family.isEmpty()) {
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty())
                throw std::runtime_error(std::string("not a usable font: ") + file.path);
            family = families.first();
            pdfRegisteredFonts().insert(digest, family);
        }
        QStringList& list = file.bold ? theme.boldFamilies : theme.families;
        if (!list.contains(family))
            list.append(family);
    }
    return theme;
}

} // namespace pdf
