#pragma once
// A document builder with a clinic frame and image downloads of the test's own, which keeps the laid-out
// pages of the last document for the assertions.

#include "services/pdf/pdf_ink.h"
#include "services/pdf/pdf_layout.h"
#include "services/pdf/pdf_service.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QImage>
#include <QMap>
#include <QStringList>

namespace pdf_testing {

inline QCoro::Task<services::PdfBranding> giveBranding(services::PdfBranding branding) { co_return branding; }
inline QCoro::Task<std::optional<QByteArray>> giveImage(std::optional<QByteArray> bytes) { co_return bytes; }

inline QByteArray pngOf(int width, int height, QColor colour = QColor(0x0B, 0x4F, 0x6C))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct PdfFixture {
    services::PdfBranding branding{QStringLiteral("Test Clinic"), QStringLiteral("07501234567"), std::nullopt, false,
                                   false};
    QMap<QString, QByteArray> images; // by address; any other address gives nothing
    QStringList fetched;
    pdf::PdfLayout layout;

    services::PdfService service()
    {
        services::PdfService pdf(
            [this] { return giveBranding(branding); },
            [this](QString url) {
                fetched.append(url);
                return giveImage(images.contains(url) ? std::optional<QByteArray>(images.value(url)) : std::nullopt);
            });
        pdf.setLayoutObserver([this](const pdf::PdfLayout& laid) { layout = laid; });
        return pdf;
    }

    template <class Build>
    QByteArray build(Build&& call)
    {
        services::PdfService pdf = service();
        return testing_support::waitFor(call(pdf));
    }

    // Items of one kind whose fill (boxes) or ink (lines) is the colour.
    QList<pdf::PdfItem> boxes(const QColor& fill) const
    {
        QList<pdf::PdfItem> out;
        for (const pdf::PdfItem& item : layout.items)
            if (item.kind == pdf::PdfItem::Kind::Box && item.fill == fill)
                out.append(item);
        return out;
    }
    QList<pdf::PdfItem> images_() const
    {
        QList<pdf::PdfItem> out;
        for (const pdf::PdfItem& item : layout.items)
            if (item.kind == pdf::PdfItem::Kind::Image)
                out.append(item);
        return out;
    }
    bool has(const QString& text) const { return layout.contains(text); }
    pdf::PdfItem first(const QString& text) const
    {
        const QList<pdf::PdfItem> found = layout.find(text);
        return found.isEmpty() ? pdf::PdfItem{} : found.first();
    }
    // The text items with the part, joined: for lines a layout may wrap.
    QStringList containing(const QString& part) const
    {
        QStringList out;
        for (const pdf::PdfItem& item : layout.findContaining(part))
            out.append(item.text);
        return out;
    }
};

} // namespace pdf_testing
