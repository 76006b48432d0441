#pragma once
// The editable inside of one block that is not a panel: the typed entry with its suggestion field, the
// imaging-kind chips of a dental X-ray paper, the handwriting canvas, the picture of a drawing saved
// earlier, or the sheet of a clinic form. Everything shown is read from the block and its editor, and every
// change goes through the editor's operations; the body follows the editor's notifications itself.

#include "models/visit.h"

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTextEdit>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers
namespace l10n {
class AppStrings;
}

namespace widgets {

class FormSheet;
class HandwritingCanvas;
class SuggestField;

// The typed entry of a block: a plain-text QTextEdit over the block's shared document (QPlainTextEdit
// ignores line height), written right to left and right-aligned under auto when the text holds Arabic script.
// A document has one text width, kept by whichever view laid it out last; the view on screen (the one last
// shown, resized or focused) takes it back.
class NoteTextEdit : public QTextEdit {
    Q_OBJECT
public:
    NoteTextEdit(controllers::VisitBlock* block, int minLines, bool expand, QWidget* parent = nullptr);
    // Applies the block's effective font size, line height and alignment, and the text's direction.
    void applyStyle();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Wraps the shared document at this view's width while the view is on screen.
    void claimWidth();
    // Without expand the entry grows with its text from its least number of lines.
    void fitHeight();

    QPointer<controllers::VisitBlock> m_block;
    int m_minLines;
    bool m_expand;
    double m_font = 0;
    double m_line = 0;
    int m_alignment = -1;
    int m_direction = -1;
    QSizeF m_laidOutAt; // the document's page size when this view last laid it out
};

// A drawing saved earlier: a header with a delete button over the picture.
class SavedDrawing : public QFrame {
    Q_OBJECT
public:
    SavedDrawing(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
        const l10n::AppStrings& strings, QWidget* parent = nullptr);
    QPushButton* deleteButton() const { return m_delete; }
    static bool shows(const controllers::VisitBlock* block);

private:
    QPushButton* m_delete;
};

struct VisitBlockBodyOptions {
    QString hintText;
    int minLines = 4;
    bool autofocus = false;
    bool expand = true;
    bool handwritingOnly = false;
};

class VisitBlockBody : public QWidget {
    Q_OBJECT
public:
    VisitBlockBody(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
        const l10n::AppStrings& strings, VisitBlockBodyOptions options, QWidget* parent = nullptr);
    ~VisitBlockBody() override;

    NoteTextEdit* textEdit() const { return m_text; }
    HandwritingCanvas* canvas() const { return m_canvas; }
    FormSheet* formSheet() const { return m_form; }
    SuggestField* suggestField() const { return m_suggest; }
    SavedDrawing* savedDrawing() const { return m_saved; }
    QList<QPushButton*> imagingChips() const { return m_chips; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString shapeKey() const;
    void rebuild();
    void follow();
    // Makes this view's pad the one the block's save and print read.
    void mountCanvas();
    void unmountCanvas();

    QPointer<controllers::VisitEditorController> m_controller;
    QPointer<controllers::VisitBlock> m_block;
    const l10n::AppStrings& m_strings;
    VisitBlockBodyOptions m_options;
    QVBoxLayout* m_column;
    QString m_shape;
    bool m_focusedOnce = false;
    NoteTextEdit* m_text = nullptr;
    HandwritingCanvas* m_canvas = nullptr;
    // The drawing the pad was seeded with or last reported.
    QList<models::HandwritingPoint> m_canvasPoints;
    FormSheet* m_form = nullptr;
    SuggestField* m_suggest = nullptr;
    SavedDrawing* m_saved = nullptr;
    QList<QPushButton*> m_chips;
};

} // namespace widgets
