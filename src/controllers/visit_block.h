#pragma once

#include "models/paper_type.h"
#include "models/visit.h"
#include "services/visits/note_align.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <functional>
#include <optional>

class QTextDocument;

namespace controllers {

// One paper on the visit board with everything written on it: text, drawing, form answers, style
// overrides and its size on the 12-column board. Owned by its VisitEditorController; views hold it only
// while building. Plain data and signals, no widgets: the block views attach to it.
class VisitBlock : public QObject {
    Q_OBJECT
public:
    explicit VisitBlock(models::PaperType paper, QObject* parent = nullptr);

    const models::PaperType paper;
    QMap<QString, QString> formValues;
    std::optional<QString> adoptedFormId;
    QMap<QString, QString> adoptedFormValues;
    QString adoptedText;
    std::optional<double> fontSize;
    std::optional<double> lineHeight;
    std::optional<services::NoteAlign> align;
    int w = 12;
    int h = 6;
    bool drawMode = false;
    QList<models::HandwritingPoint> drawingPoints;
    bool drawingChanged = false;
    std::optional<QString> savedDrawingUrl;
    models::ImagingKind imagingKind = models::ImagingKind::periapical;
    // Points held by the block's mounted handwriting canvas; none while no canvas is mounted.
    std::optional<int> canvasPointCount;
    // The block's handwriting canvas while one is mounted; the canvas sets it and clears it when it goes.
    struct MountedCanvas {
        std::function<QList<models::HandwritingPoint>()> exportPoints;
        std::function<std::optional<QByteArray>()> exportImage; // PNG; none when the pad holds nothing
    };
    std::optional<MountedCanvas> canvas;
    // The view whose pad is mounted: a block can have a view on screen and another one hidden.
    QPointer<QObject> canvasView;
    // The stored item this block stands for, as this editor last read or wrote it, and the block's own item at
    // that moment (both as keys without place or stamp): a block still giving the latter is untouched since, so
    // another window's change or removal of that stored item may replace or remove it.
    std::optional<QString> storedKey;
    QString keyWhenStored;

    const QString& text() const { return m_text; }
    // Emits textChanged when the text differs; the caret goes to the end.
    void setText(const QString& text);
    // The text as one document shared by every view of the block, so that a view built again keeps the
    // text, the caret and the undo history. Made on first use; typing into it is the block's text.
    QTextDocument* document();
    // The view on screen whose width the text wraps at; hidden views of the block lay it out at theirs.
    QPointer<QObject> textView;
    // The focused view's selection: what the text tools act on.
    QTextCursor selection;
    // The block's text entry gained keyboard focus.
    void markFocused() { emit focused(); }

    int minRows() const;
    bool isHandwritingPaper() const;
    double effectiveFontSize() const;
    double effectiveLineHeight() const;
    services::NoteAlign effectiveAlign() const;
    bool isBlank() const;
    // The form id and answers stored with the block's item.
    std::pair<std::optional<QString>, QMap<QString, QString>> formToStore() const;
    bool carriesClinicForm() const;

signals:
    void textChanged();
    void focused();

private:
    QString m_text;
    QTextDocument* m_document = nullptr;
    bool m_syncing = false;
};

} // namespace controllers
