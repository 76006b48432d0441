/*
 * Draws an answer by turning its text into lines, the lines into a text document, and that
 * document into pixels at the widget's width. rebuild() does the first two steps and measures the
 * natural width; it also empties the height cache, so whatever changes the document's content or
 * formats has to go through it. Size queries and painting share the one document and each may need
 * it at another width, so both call layOutFor() before they use the layout.
 */
#include "widgets/ai/ai_formatted_text.h"

#include "branding/app_colors.h"
#include "utils/text_direction.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

QString withoutTrailingSpace(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

AiFormattedText::AiFormattedText(const QString& text, QWidget* parent) : AiFormattedText(text, Style(), parent) {}

AiFormattedText::AiFormattedText(const QString& text, Style style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(std::move(style)), m_document(new QTextDocument(this))
{
    setObjectName(QStringLiteral("aiFormattedText"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With no margin the document's text width is the widget's width, which heightForWidth() and
    // the natural width rely on.
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    rebuild();
}

AiFormattedText::~AiFormattedText() = default;

QList<AiTextLine> AiFormattedText::parse(const QString& text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<AiTextLine> lines;
    for (const QString& raw : normalised.split(QLatin1Char('\n'))) {
        AiTextLine line;
        if (raw.trimmed().isEmpty()) {
            line.gap = true;
            lines.append(line);
            continue;
        }
        QString shown = withoutTrailingSpace(raw);
        const QString content = shown.trimmed();
        if ((content.startsWith(QLatin1String("* ")) && !content.startsWith(QLatin1String("** ")))
            || content.startsWith(QLatin1String("- "))) {
            // Built from the trimmed content, so a bullet loses its indentation: "  - rest"
            // becomes "•  rest". Other lines keep their leading spaces.
            shown = QStringLiteral("•  ") + content.mid(2);
        }
        const QStringList pieces = shown.split(QStringLiteral("**"));
        // Pieces at odd indexes follow an opening "**": "Take **two** daily" gives "Take ", "two"
        // and " daily", and index 1 is bold. Splitting line by line keeps bold from running into
        // the next line.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (!pieces.at(i).isEmpty())
                line.pieces.append({pieces.at(i), i % 2 == 1});
        }
        // A line of asterisks alone, such as "****", splits into empty pieces and is shown as
        // typed rather than lost.
        if (line.pieces.isEmpty())
            line.pieces.append({shown, false});
        lines.append(line);
    }
    return lines;
}

void AiFormattedText::rebuild()
{
    m_document->clear();
    QFont base = font();
    base.setPixelSize(kFontPixels);
    m_document->setDefaultFont(base);
    const QColor colour = m_style.color.isValid() ? m_style.color : AppColors::onSurface;

    QTextCharFormat regular;
    regular.setFont(base);
    regular.setForeground(colour);
    QTextCharFormat bold = regular;
    bold.setFontWeight(kBoldWeight);

    // A paragraph reads in the direction of its first strong letter (an English answer on a right-to-left
    // screen keeps its full stop at its end); one without letters (a reading "120/80") follows the screen.
    QTextBlockFormat paragraph;
    paragraph.setLayoutDirection(Qt::LayoutDirectionAuto);
    paragraph.setBottomMargin(kParagraphSpacing);
    paragraph.setLineHeight(m_style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    QTextBlockFormat withoutLetters = paragraph;
    withoutLetters.setLayoutDirection(layoutDirection());
    // A blank line takes a fixed 8 pixels in place of a full text line with its margin.
    QTextBlockFormat gap = withoutLetters;
    gap.setBottomMargin(0);
    gap.setLineHeight(kGapHeight, QTextBlockFormat::FixedHeight);

    QList<AiTextLine> lines;
    if (m_style.markup) {
        lines = parse(m_text);
    } else {
        AiTextLine whole;
        whole.pieces.append({m_text, false});
        lines.append(whole);
    }
    // The widest line without wrapping, from the font's advances (a whole layout of a long answer costs more).
    const QFontMetricsF regularMetrics(regular.font());
    const QFontMetricsF boldMetrics(bold.font());
    qreal widest = 0;
    QTextCursor cursor(m_document);
    bool first = true;
    for (const AiTextLine& line : lines) {
        const bool lettered = std::any_of(line.pieces.cbegin(), line.pieces.cend(),
            [](const AiTextPiece& piece) { return utils::hasStrongLetter(piece.text); });
        const QTextBlockFormat& format = line.gap ? gap : lettered ? paragraph : withoutLetters;
        // A cleared document still holds one empty block. The first line takes that block over;
        // inserting one for it would leave an empty line at the top.
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        first = false;
        qreal lineWidth = 0;
        for (const AiTextPiece& piece : line.pieces) {
            cursor.insertText(piece.text, piece.bold ? bold : regular);
            lineWidth += (piece.bold ? boldMetrics : regularMetrics).horizontalAdvance(piece.text);
        }
        widest = qMax(widest, lineWidth);
    }
    // Rounded up with 2 pixels to spare: a widest line of 200.3 asks for 203, so a small
    // difference in the layout's own measuring does not wrap it.
    m_naturalWidth = int(std::ceil(widest)) + 2;
    m_heights.clear();
    updateGeometry();
    update();
}

void AiFormattedText::layOutFor(int width) const
{
    if (!qFuzzyCompare(m_document->textWidth(), qreal(width)))
        m_document->setTextWidth(width);
}

int AiFormattedText::heightForWidth(int width) const
{
    const auto known = m_heights.constFind(width);
    if (known != m_heights.constEnd())
        return *known;
    layOutFor(width);
    const int height = int(std::ceil(m_document->size().height()));
    m_heights.insert(width, height);
    return height;
}

QSize AiFormattedText::sizeHint() const
{
    return {m_naturalWidth, heightForWidth(m_naturalWidth)};
}

QSize AiFormattedText::minimumSizeHint() const
{
    // A text narrower than 48 pixels is not forced wider. The height is only a floor, since the
    // real one depends on the width and comes from heightForWidth().
    return {qMin(m_naturalWidth, 48), kFontPixels};
}

void AiFormattedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    layOutFor(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    m_document->documentLayout()->draw(&painter, context);
}

void AiFormattedText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Lines without letters carry the screen's direction in their block format, so they have to be
    // built again when it changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

} // namespace widgets
