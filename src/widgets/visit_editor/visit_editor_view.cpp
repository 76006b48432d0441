/*
 * Shows one card per block of the editor and keeps the column of cards in step with the editor's
 * block list. The constructor and the editor's changed signal both lead to follow(), which
 * compares that list with the order last shown, then drops, makes and reinserts cards, with
 * makeCard() building the new ones. Blocks are known by pointer, and the order, the cards and the
 * bodies share these keys, so the three must change together.
 */
#include "widgets/visit_editor/visit_editor_view.h"

#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/visit_editor/vital_signs_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace widgets {

VisitEditorView::VisitEditorView(
    controllers::VisitEditorController* controller, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("visitEditorView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(12);
    // The stretch takes the spare height below the cards. follow() inserts from index 0, so it
    // stays last.
    m_column->addStretch(1);
    connect(controller, &controllers::VisitEditorController::changed, this, [this] { follow(); });
    follow();
}

VitalSignsForm* VisitEditorView::vitalsForm() const
{
    return m_vitals;
}

// Null for a block without a card and for a panel, since only writing blocks get a body.
VisitBlockBody* VisitEditorView::bodyOf(const controllers::VisitBlock* block) const
{
    return m_bodies.value(block);
}

QWidget* VisitEditorView::makeCard(controllers::VisitBlock* block)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("visitPaperCard"));
    card->setFrameShape(QFrame::StyledPanel);
    // The selector names the card because QLabel is a QFrame too: a bare QFrame rule would also
    // draw this border around the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#visitPaperCard { background: white; border: 1px solid #E0E4EA; "
                                       "border-radius: 8px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    // The vital signs form has its own title.
    if (block->paper.content != models::PaperContent::vitals) {
        auto* header = new QHBoxLayout;
        auto* icon = new QLabel(card);
        icon->setPixmap(IconProvider::icon(paperIcon(block->paper), QColor(0x19, 0x76, 0xD2), 20).pixmap(20, 20));
        header->addWidget(icon);
        auto* title = new QLabel(paperLabel(m_strings, block->paper), card);
        title->setObjectName(QStringLiteral("visitPaperTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        header->addWidget(title, 1);
        column->addLayout(header);
    }
    if (block->paper.content == models::PaperContent::vitals) {
        VitalSignsForm::Options options;
        // The readings are taken from the editor once, here; a later follow() does not refresh a
        // form that stays.
        options.initial = m_controller->vitals;
        auto* form = new VitalSignsForm(m_strings, options, card);
        // The connection lives as long as the form and this view, which may outlast the editor,
        // hence the guarded pointer.
        QPointer<controllers::VisitEditorController> editor(m_controller);
        connect(form, &VitalSignsForm::changed, this, [editor](const models::VitalSigns& vitals) {
            if (editor)
                editor->setVitals(vitals);
        });
        column->addWidget(form);
        m_vitals = form;
    } else if (!block->paper.isPanel()) {
        const bool summary = block->paper.id == QLatin1String("summary");
        VisitBlockBodyOptions options;
        options.hintText = summary ? m_strings.whatHappenedHint() : m_strings.enterDetails();
        options.minLines = 5;
        options.expand = false;
        auto* body = new VisitBlockBody(m_controller, block, m_strings, options, card);
        column->addWidget(body);
        m_bodies.insert(block, body);
    }
    return card;
}

void VisitEditorView::follow()
{
    if (!m_controller)
        return;
    const QList<controllers::VisitBlock*> blocks = m_controller->blocks();
    QList<const controllers::VisitBlock*> order;
    for (const controllers::VisitBlock* b : blocks)
        order << b;
    // A change that leaves the block list as it was ends here, so no card is moved while someone
    // types in it.
    if (order == m_order)
        return;
    // Cards of blocks that left go; the others are moved into the new order, new ones made.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!order.contains(it.key())) {
            // deleteLater() acts only once control is back in the event loop. Until then hide()
            // keeps the card off the page, and this removal keeps bodyOf() from returning its
            // body.
            m_bodies.remove(it.key());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (QWidget* card : std::as_const(m_cards))
        m_column->removeWidget(card);
    // When blocks A, B become B, C, the card of A is dropped, that of B is taken out and put back
    // at 0, and a new one for C goes in at 1.
    int index = 0;
    for (controllers::VisitBlock* block : blocks) {
        QWidget* card = m_cards.value(block);
        if (!card) {
            card = makeCard(block);
            m_cards.insert(block, card);
        }
        m_column->insertWidget(index++, card);
    }
    m_order = order;
}

} // namespace widgets
