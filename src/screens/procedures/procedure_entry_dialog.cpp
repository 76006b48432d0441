/*
 * Builds a form for one catalogue entry and hands the filled-in entry back to its caller. The
 * constructor lays out five text fields above a Cancel and a Save button and fills them in when an
 * existing entry is given. Save runs submit(), which checks the price and then lets
 * ProcedureCatalogScreen::entryFrom build the entry. The dialog is accepted once m_result holds a
 * value, and ask() wraps showing the dialog and reading that value. The strings are held by
 * reference, so they must outlive the dialog.
 */
#include "screens/procedures/procedure_entry_dialog.h"

#include "l10n/app_strings.h"
#include "screens/procedures/procedure_catalog_screen.h"
#include "utils/typed_number.h"
#include "widgets/dialog_fit.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace screens {

namespace {

// A translation that was not stored shows as an empty field, the same as one stored as empty text.
QString storedName(const std::optional<QString>& name)
{
    return name.value_or(QString());
}

} // namespace

ProcedureEntryDialog::ProcedureEntryDialog(const l10n::AppStrings& strings,
    std::optional<models::DentalProcedure> existing, QString currency, QSet<QString> takenCodes, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_existing(std::move(existing))
    , m_taken(std::move(takenCodes))
{
    // m_existing decides between the edit and add titles here and whether the fields are filled
    // below. Its value is also passed on to entryFrom, so it must stay as it was given.
    setObjectName(QStringLiteral("procedureEntryDialog"));
    setWindowTitle(m_existing ? strings.edit() : strings.addProcedure());
    setLayoutDirection(strings.direction());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(windowTitle(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);

    // The fields alone go into the scroll area. The title and the buttons sit outside it, so they
    // stay in view when the fields need more height than the window has.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setMinimumWidth(420);
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_name = new widgets::TextField(strings.procedure() + QStringLiteral(" (EN)"), content);
    m_nameAr = new widgets::TextField(QStringLiteral("العربية"), content);
    m_nameCkb = new widgets::TextField(QStringLiteral("سۆرانی"), content);
    m_nameKu = new widgets::TextField(QStringLiteral("بادینی"), content);
    m_price = new widgets::TextField(strings.defaultPrice() + QStringLiteral(" (") + currency + QLatin1Char(')'),
                                     content);
    // The last argument repeats the object name given to m_save further down, so the two strings
    // have to be changed together.
    widgets::markNumberField(m_price->edit(), strings.defaultPrice(), ProcedureCatalogScreen::defaultPriceRule(),
        QStringLiteral("saveProcedure"));
    widgets::makeLeftToRightField(m_price->edit(), widgets::LtrField::amount);
    for (widgets::TextField* f : {m_name, m_nameAr, m_nameCkb, m_nameKu, m_price})
        fields->addWidget(f);
    fields->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // For a new entry the five fields stay empty, and an empty price is read as 0 under the
    // default price rule.
    if (m_existing) {
        m_name->setText(m_existing->name);
        m_nameAr->setText(storedName(m_existing->nameAr));
        m_nameCkb->setText(storedName(m_existing->nameCkb));
        m_nameKu->setText(storedName(m_existing->nameKu));
        m_price->setText(utils::storedWholeText(m_existing->defaultPrice));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    m_save = new QPushButton(strings.save(), this);
    m_save->setObjectName(QStringLiteral("saveProcedure"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // The size hint becomes the minimum width, so a long translated label is not squeezed.
    for (QPushButton* b : {cancel, m_save})
        b->setMinimumWidth(b->sizeHint().width());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ProcedureEntryDialog::submit);
    m_name->edit()->setFocus();
    // Fitting comes last, when the fields, their texts and the buttons are all in the layout that
    // is measured.
    widgets::fitDialogToContent(this, scroll);
}

// Checks the price first because that failure has a message of its own. A blank name is found by
// entryFrom, which then answers nothing, and the dialog simply stays open.
void ProcedureEntryDialog::submit()
{
    const utils::TypedNumber price
        = utils::readTypedNumber(m_price->text(), ProcedureCatalogScreen::defaultPriceRule());
    if (!price.ok()) {
        m_price->setErrorText(utils::typedNumberMessage(
            m_strings, m_strings.defaultPrice(), price, ProcedureCatalogScreen::defaultPriceRule()));
        return;
    }
    // The price goes in as typed text and is read again there under the same rule, so the check
    // above and the built entry agree on what is accepted.
    m_result = ProcedureCatalogScreen::entryFrom(m_existing, m_name->text(), m_nameAr->text(), m_nameCkb->text(),
                                                 m_nameKu->text(), m_price->text(), m_taken);
    if (m_result)
        accept();
}

std::optional<models::DentalProcedure> ProcedureEntryDialog::ask(QWidget* parent, const l10n::AppStrings& strings,
                                                                 std::optional<models::DentalProcedure> existing,
                                                                 QString currency, QSet<QString> takenCodes)
{
    auto* dialog = new ProcedureEntryDialog(strings, std::move(existing), std::move(currency), std::move(takenCodes),
                                            parent);
    // Here result() is this class's optional entry, which hides QDialog's integer result(). It is
    // still empty after Cancel, because submit() is what fills it.
    return widgets::execOwnedDialog(dialog, [](ProcedureEntryDialog* d) {
        return d->result() ? d->result() : std::optional<models::DentalProcedure>();
    });
}

} // namespace screens
