#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QTextDocument;

namespace widgets {

// One piece of a line of an answer, regular or bold.
struct AiTextPiece {
    QString text;
    bool bold = false;
    bool operator==(const AiTextPiece&) const = default;
};

// One line of an answer: a gap, or a paragraph of pieces.
struct AiTextLine {
    bool gap = false;
    QList<AiTextPiece> pieces;
    bool operator==(const AiTextLine&) const = default;
};

// An answer of the assistant with its light markup shown: "* " and "- " lines as bullets, text between "**"
// pairs in bold, blank lines as small gaps; anything else as typed. Also shows a doctor's plain question in
// the chat (no markup, its own colour and line height). Word-wrapped to its width like a label.
class AiFormattedText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGapHeight = 8;
    static constexpr int kParagraphSpacing = 4;
    static constexpr int kFontPixels = 15;
    static constexpr double kLineHeight = 1.45;
    static constexpr int kBoldWeight = 700;

    struct Style {
        bool markup = true;
        QColor color; // invalid: the surface's text colour
        double lineHeight = kLineHeight;
    };

    explicit AiFormattedText(const QString& text, QWidget* parent = nullptr);
    AiFormattedText(const QString& text, Style style, QWidget* parent = nullptr);
    ~AiFormattedText() override;

    static QList<AiTextLine> parse(const QString& text);

    const QString& text() const { return m_text; }
    QTextDocument* document() const { return m_document; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void layOutFor(int width) const;

    QString m_text;
    Style m_style;
    QTextDocument* m_document;
    int m_naturalWidth = 0;
    // Laying a long answer out is the costly part: each width is laid out once.
    mutable QHash<int, int> m_heights;
};

} // namespace widgets
