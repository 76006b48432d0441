/*
 * Builds a small yes-or-no dialog and turns its outcome into a bool. The two buttons are wired to
 * reject and accept, so the answer travels as the dialog's result; ask() creates the dialog and
 * hands it to ownedDialogAccepted(), whose answer it returns.
 */
#include "widgets/confirm_dialog.h"

#include "theme/app_theme.h"
#include "widgets/dialog_fit.h"
#include "widgets/owned_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& cancelText,
                             const QString& confirmText, Qt::LayoutDirection direction, Style style, QWidget* parent)
    : QDialog(parent), m_cancel(new QPushButton(cancelText, this)), m_confirm(new QPushButton(confirmText, this))
{
    setObjectName(QStringLiteral("confirmDialog"));
    setLayoutDirection(direction);
    setWindowTitle(title);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    auto* body = new QLabel(text, this);
    // Long texts break into lines instead of widening the dialog.
    body->setWordWrap(true);
    body->setProperty("textStyle", QStringLiteral("body"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    // A style sheet set on the button itself wins over the application's, so the error colour
    // replaces the usual background for this button only.
    if (style == Style::Destructive) {
        m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                                     .arg(theme::AppTheme::errorColor().name()));
    }
    m_confirm->setDefault(true);
    // Opens on its action: Enter confirms, Escape (or Tab to Cancel) does not.
    m_confirm->setFocus();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // Moves both buttons to the end side: right in left-to-right layouts, left in right-to-left
    // ones, as the row follows the direction set above.
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(titleLabel);
    column->addWidget(body);
    column->addLayout(buttons);
    setDialogMinimumWidth(this, 360);
}

bool ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text, const QString& cancelText,
                        const QString& confirmText, Qt::LayoutDirection direction, Style style)
{
    return ownedDialogAccepted(new ConfirmDialog(title, text, cancelText, confirmText, direction, style, parent));
}

} // namespace widgets
