/*
 * Asks for a name and hands back its cleaned form. The text goes from the field, which keeps the
 * counter up to date, through confirm(), which normalises it, stores it in m_name and accepts the
 * dialog. Return and the confirm button share that path. m_name is set nowhere else, so a
 * cancelled dialog has no name to give.
 */
#include "widgets/workspace/new_window_dialog.h"

#include "l10n/app_strings.h"
#include "services/visits/paper_service.h"
#include "widgets/dialog_fit.h"
#include "widgets/owned_dialog.h"
#include "widgets/stroke_room.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

NewWindowDialog::NewWindowDialog(
    const l10n::AppStrings& strings, const QString& initial, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
    , m_counter(new QLabel(this))
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_confirm(new QPushButton(strings.confirm(), this))
{
    setObjectName(QStringLiteral("newWindowDialog"));
    setLayoutDirection(strings.direction());
    const QString heading = title.isEmpty() ? strings.wsNewWindowTitle() : title;
    setWindowTitle(heading);
    auto* titleLabel = new QLabel(heading, this);
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    titleLabel->setWordWrap(true);
    auto* body = new QLabel(strings.wsNewWindowBody(), this);
    body->setWordWrap(true);
    giveStrokeRoom(body);
    body->setProperty("textStyle", QStringLiteral("hint"));

    m_field->setObjectName(QStringLiteral("newWindowName"));
    m_field->setPlaceholderText(strings.wsNewWindowHint());
    m_field->setMaxLength(services::PaperService::kMaxNameLength);
    // Cut to the field's own limit, so the counter cannot start above its maximum.
    m_field->setText(initial.left(services::PaperService::kMaxNameLength));
    m_counter->setProperty("textStyle", QStringLiteral("hint"));
    m_counter->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    const auto count = [this] {
        m_counter->setText(
            QStringLiteral("%1/%2").arg(m_field->text().size()).arg(services::PaperService::kMaxNameLength));
    };
    // Called once by hand, because the initial text was set before the signal is connected.
    count();
    connect(m_field, &QLineEdit::textChanged, this, count);
    connect(m_field, &QLineEdit::returnPressed, this, &NewWindowDialog::confirm);

    m_cancel->setProperty("variant", QStringLiteral("text"));
    // In a QDialog, Return also presses an auto-default button, which could be Cancel. With this
    // off for both buttons, Return acts only through the field's returnPressed.
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &NewWindowDialog::confirm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(titleLabel);
    column->addWidget(body);
    column->addWidget(m_field);
    column->addWidget(m_counter);
    column->addLayout(buttons);
    // The content is 380 wide; the margins come on top. The height follows the wrapped explanation.
    setDialogMinimumWidth(this, 380 + 48);
    m_field->setFocus();
    // Comes last, when the texts, the margins and the minimum width that decide the wrapping are
    // in place.
    fitDialogToContent(this);
}

void NewWindowDialog::confirm()
{
    const QString cleaned = services::PaperService::normalizeName(m_field->text());
    // Tests the normalised text, not the typed one, so input that cleans down to nothing is
    // refused too.
    if (cleaned.isEmpty())
        return;
    // Stored before accept(), so the name is already there when the dialog finishes.
    m_name = cleaned;
    accept();
}

std::optional<QString> showNewWindowDialog(QWidget* parent, const l10n::AppStrings& strings, const QString& initial,
    std::optional<Qt::LayoutDirection> textDirection, const QString& title)
{
    // The constructor has set the direction of the strings' language; the branches below replace
    // it. It stays only when there is neither a given direction nor a parent.
    auto* dialog = new NewWindowDialog(strings, initial, title, parent);
    if (textDirection)
        dialog->setLayoutDirection(*textDirection);
    else if (parent)
        dialog->setLayoutDirection(parent->layoutDirection());
    return execOwnedDialog(dialog, [](NewWindowDialog* d) { return d->name(); });
}

} // namespace widgets
