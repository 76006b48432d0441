#pragma once
// The ribbon's Text tab: lists, size, spacing, alignment, letter case and insertions, all acting on the
// active tab's typing block. Its buttons take no focus and hand the caret back to the block after a press;
// the target block is looked up again at each build and each press.

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers
namespace l10n {
class AppStrings;
}

namespace widgets {

class RibbonButton;

class TextRibbon : public QWidget {
    Q_OBJECT
public:
    TextRibbon(controllers::VisitEditorController* editor, const l10n::AppStrings& strings, bool compact,
        QWidget* parent = nullptr);

    // Builds again at once (a change of the editor or the note style does so after the current event).
    void rebuild();

    RibbonButton* button(const QString& name) const;
    QList<RibbonButton*> buttons() const;
    QLabel* hint() const { return m_hint; }

    // The keyboard focus and the caret back into the block's text entry, when one shows it.
    static void focusBlock(QWidget* within, controllers::VisitBlock* block);

private:
    void schedule();

    QPointer<controllers::VisitEditorController> m_editor;
    const l10n::AppStrings& m_strings;
    bool m_compact;
    QHBoxLayout* m_row;
    QPointer<QLabel> m_hint;
    bool m_pending = false;
};

} // namespace widgets
