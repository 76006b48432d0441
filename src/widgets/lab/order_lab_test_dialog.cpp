/*
 * Builds the dialog for writing or editing a lab order and returns what the doctor decided. The
 * constructor settles which lab is preselected and creates only the widgets the case needs: a
 * plain line for one lab, a combo box with an error label for several, and a drop button when
 * there is already text. The save and drop handlers fill m_answer before they accept, and ask()
 * reads it once the dialog has closed. m_chosen, an index into m_labs with -1 for no choice, links
 * the combo box, the check on saving and the lab written to the answer.
 */
#include "widgets/lab/order_lab_test_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace widgets {
namespace {

const QColor kOrderRed = AppColors::errorInk;

// An account without a display name is shown by its email, so its entry in the list is not blank.
QString labLabel(const models::AppUser& lab)
{
    return lab.displayName.isEmpty() ? lab.email : lab.displayName;
}

QLabel* flaskIcon(QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(IconProvider::icon(QStringLiteral("science"), AppColors::primary, 20).pixmap(20, 20));
    return icon;
}

} // namespace

OrderLabTestDialog::OrderLabTestDialog(QList<models::AppUser> labs, const QString& initialText,
                                       std::optional<QString> initialLabId, const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_labs(std::move(labs)), m_strings(s)
{
    setObjectName(QStringLiteral("orderLabTestDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.orderLabTest());
    // An id that matches none of the labs leaves m_chosen at -1, as does a missing id, which ends
    // the loop at once.
    for (int i = 0; initialLabId && i < m_labs.size(); ++i) {
        if (m_labs[i].id == *initialLabId)
            m_chosen = i;
    }
    // A sole lab is chosen even when the given id belongs to another one. With labs A and B and an
    // unknown id, nothing is chosen and the doctor has to pick.
    if (m_chosen < 0 && m_labs.size() == 1)
        m_chosen = 0;

    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* title = new QLabel(s.orderLabTest(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);

    if (m_labs.size() == 1) {
        auto* row = new QHBoxLayout;
        row->addWidget(flaskIcon(this));
        auto* only = new QLabel(s.sendToLab() + QStringLiteral(": ") + labLabel(m_labs.first()), this);
        only->setObjectName(QStringLiteral("labOrderOnlyLab"));
        row->addWidget(only, 1);
        column->addLayout(row);
    } else if (m_labs.size() > 1) {
        auto* row = new QHBoxLayout;
        row->addWidget(flaskIcon(this));
        row->addWidget(new QLabel(s.sendToLab(), this));
        row->addStretch(1);
        column->addLayout(row);
        m_lab = new QComboBox(this);
        m_lab->setObjectName(QStringLiteral("labOrderLab"));
        for (const models::AppUser& lab : m_labs)
            m_lab->addItem(labLabel(lab));
        m_lab->setPlaceholderText(s.chooseLab());
        // Set from m_chosen after the items are in and before the signal is connected, so filling
        // the box cannot overwrite the preselection. An index of -1 shows the placeholder.
        m_lab->setCurrentIndex(m_chosen);
        column->addWidget(m_lab);
        m_labError = new QLabel(this);
        m_labError->setObjectName(QStringLiteral("labOrderLabError"));
        m_labError->setProperty("textStyle", QStringLiteral("error"));
        m_labError->hide();
        column->addWidget(m_labError);
        // Combo rows were added in the order of m_labs, so the row number serves directly as the
        // index. A new choice also takes away the error left by an earlier attempt to save.
        connect(m_lab, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_chosen = index;
            m_labError->clear();
            m_labError->hide();
        });
    }

    column->addWidget(new QLabel(s.testName(), this));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("labOrderText"));
    m_text->setPlainText(initialText);
    m_text->setMinimumHeight(120);
    column->addWidget(m_text);

    auto* buttons = new QHBoxLayout;
    // Text that is more than whitespace means an order is being edited; otherwise m_cancelOrder
    // stays null.
    if (!initialText.trimmed().isEmpty()) {
        m_cancelOrder = new QPushButton(s.labOrderCancel(), this);
        m_cancelOrder->setObjectName(QStringLiteral("labOrderCancelOrder"));
        m_cancelOrder->setProperty("variant", QStringLiteral("text"));
        m_cancelOrder->setIcon(IconProvider::icon(QStringLiteral("delete"), kOrderRed, 18));
        m_cancelOrder->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(kOrderRed.name()));
        connect(m_cancelOrder, &QPushButton::clicked, this, [this] {
            LabOrderResult dropped;
            dropped.cancel = true;
            // The answer has to be set before accept(), because ask() reads it from an accepted
            // dialog. Text and lab stay empty here; only the cancel flag counts.
            m_answer = dropped;
            accept();
        });
        // On a row of its own: three buttons with long labels do not fit a narrow window side by side.
        column->addWidget(m_cancelOrder, 0, Qt::AlignLeading);
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setObjectName(QStringLiteral("labOrderDismiss"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(s.save(), this);
    m_save->setObjectName(QStringLiteral("labOrderConfirm"));
    m_save->setIcon(IconProvider::icon(QStringLiteral("save"), AppColors::onPrimary, 18));
    connect(m_save, &QPushButton::clicked, this, &OrderLabTestDialog::handleSave);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // Buttons keep their whole label: the dialog grows instead.
    for (QPushButton* button : {m_cancelOrder, m_cancel, m_save}) {
        // m_cancelOrder is null for a new order, hence the check.
        if (button)
            button->setMinimumWidth(button->sizeHint().width());
    }
    setMinimumWidth(420);
    fitDialogToContent(this);
    // Runs once control is back in the event loop, so the text field gets the focus after
    // construction has finished.
    QTimer::singleShot(0, m_text, qOverload<>(&QWidget::setFocus));
}

std::optional<LabOrderResult> OrderLabTestDialog::ask(QWidget* parent, const l10n::AppStrings& strings,
                                                      QList<models::AppUser> labs, const QString& initialText,
                                                      std::optional<QString> initialLabId)
{
    return execOwnedDialog(
        new OrderLabTestDialog(std::move(labs), initialText, std::move(initialLabId), strings, parent),
        [](OrderLabTestDialog* d) -> std::optional<LabOrderResult> {
            // Dismissing the dialog and saving blank text both end in reject(), so the caller gets
            // no answer for either.
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->answer();
        });
}

std::optional<models::AppUser> OrderLabTestDialog::chosenLab() const
{
    // Covers both the unset -1 and an empty list of labs.
    if (m_chosen < 0 || m_chosen >= m_labs.size())
        return std::nullopt;
    return m_labs.at(m_chosen);
}

void OrderLabTestDialog::handleSave()
{
    // m_labError exists only with two or more labs, so the size test also guards the pointer. With
    // no labs at all the order can still be saved, and labId and labName stay unset.
    if (m_labs.size() > 1 && m_chosen < 0) {
        m_labError->setText(m_strings.chooseLab());
        m_labError->show();
        return;
    }
    const QString text = m_text->toPlainText().trimmed();
    if (text.isEmpty()) {
        // Blank lines only: the caller keeps the order it had.
        reject();
        return;
    }
    LabOrderResult result;
    result.text = text;
    if (const std::optional<models::AppUser> lab = chosenLab()) {
        result.labId = lab->id;
        result.labName = lab->displayName;
    }
    m_answer = result;
    accept();
}

} // namespace widgets
