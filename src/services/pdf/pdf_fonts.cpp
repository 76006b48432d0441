#include "services/pdf/pdf_fonts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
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

} // namespace

QByteArray pdfFontFileOf(const QRawFont& font)
{
    const QByteArray head = font.fontTable("head");
    if (head.isEmpty())
        return {};
    for (const PdfFontFileHead& file : pdfFontFileHeads())
        if (file.head == head)
            return file.bytes;
    return {};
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
