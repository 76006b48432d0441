/*
 * Supplies the shared parts of the money dialogs: the frame with its scrolling form, the day row,
 * the heading, the totals box, the error line and the calendar. A dialog calls buildMoneyFormFrame
 * first and adds its own widgets to the column it returns; the day row needs that same frame. No
 * state is kept here, and the widgets belong to the dialog through Qt parents.
 */
#include "widgets/money/money_form_frame.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/clock.h"
#include "widgets/date_picker_dialog.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

// The dialog's window title must be set beforehand, as it is copied once. The caller connects the
// Save button; only Cancel is connected here.
MoneyFormFrame buildMoneyFormFrame(QDialog* dialog, const l10n::AppStrings& strings, QPushButton* save)
{
    auto* outer = new QVBoxLayout(dialog);
    auto* title = new QLabel(dialog->windowTitle(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    outer->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the form resized to the viewport and no horizontal bar, content that cannot shrink
    // enough would be cut off at the side, so widgets placed in the form need small minimum
    // widths.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    scroll->setWidget(form);
    // The scroll area takes the spare height, which keeps the title and the buttons in place while
    // the form scrolls.
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(strings.cancel(), dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    save->setParent(dialog);
    save->setObjectName(QStringLiteral("moneyFormSave"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    return {form, column};
}

void addMoneyFormDayRow(const MoneyFormFrame& frame, const l10n::AppStrings& strings, QPushButton* dayButton,
                        std::function<void()> pick)
{
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(new QLabel(strings.date() + QStringLiteral(": "), frame.form));
    dayButton->setProperty("variant", QStringLiteral("outlined"));
    // The form is the context object, so the connection ends with it and pick is not run after the
    // form is gone.
    QObject::connect(dayButton, &QPushButton::clicked, frame.form, std::move(pick));
    dayRow->addWidget(dayButton);
    dayRow->addStretch(1);
    frame.column->addLayout(dayRow);
}

QLabel* moneyFormHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; margin-top: 6px;"));
    return label;
}

// The object name goes into the selector so that the tint stays on this frame and off the labels
// inside. It must therefore be usable as a style sheet id. HexArgb is needed because the default
// colour name drops the opacity.
QFrame* moneyFormTotals(const QString& objectName, QWidget* parent)
{
    auto* totals = new QFrame(parent);
    totals->setObjectName(objectName);
    totals->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
                              .arg(objectName, AppColors::withOpacity(AppColors::primary, 0.06).name(QColor::HexArgb)));
    return totals;
}

void styleMoneyFormError(QLabel* error)
{
    error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    error->setWordWrap(true);
    error->hide();
}

// The limits are worked out from the clock at each call, so a dialog left open past midnight
// offers the new day's range.
std::optional<QDate> pickMoneyFormDay(QWidget* parent, const l10n::AppStrings& strings, QDate current)
{
    const QDate today = utils::Clock::now().date();
    DatePickerOptions options;
    options.title = strings.date();
    options.first = today.addDays(-730);
    options.last = today.addDays(1);
    // A day older than the first selectable one opens on the first.
    options.initial = current;
    return DatePickerDialog::pick(parent, strings, options);
}

} // namespace widgets
