#include "widgets/money/collect_dialog_frame.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/typed_number.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/number_field.h"
#include "widgets/reading_direction.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace widgets {

CollectDialogFrame::CollectDialogFrame(
    const l10n::AppStrings& strings, const QString& currency, const QString& patientName, QWidget* parent)
    : QDialog(parent)
    , m_currency(currency)
    , m_strings(strings)
    , m_above(new QVBoxLayout)
    , m_below(new QVBoxLayout)
    , m_amount(new QLineEdit(this))
    , m_note(new QLabel(this))
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_collect(new QPushButton(IconProvider::icon(QStringLiteral("payments"), Qt::white, 18), strings.collect(), this))
{
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.collectPayment());
    auto* title = new QLabel(strings.collectPayment(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* name = new QLabel(inReadingDirection(patientName, strings.direction()), this);
    name->setObjectName(QStringLiteral("collectPatientName"));
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));

    auto* fieldLabel = new QLabel(strings.amount(), this);
    fieldLabel->setProperty("textStyle", QStringLiteral("caption"));
    m_amount->setObjectName(QStringLiteral("collectAmount"));
    markNumberField(m_amount, strings.amount(), utils::amountRule(), QStringLiteral("collectButton"));
    auto* suffix = new QLabel(currency, this);
    suffix->setProperty("textStyle", QStringLiteral("caption"));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    fieldRow->addWidget(m_amount, 1);
    fieldRow->addWidget(suffix);
    m_note->setObjectName(QStringLiteral("collectNote"));
    m_note->setProperty("textStyle", QStringLiteral("caption"));
    m_note->setWordWrap(true);
    // The note comes and goes as the amount is typed or emptied: it keeps its line while hidden, so the Collect
    // button stays where the pointer found it.
    m_note->setMinimumHeight(m_note->fontMetrics().lineSpacing());
    QSizePolicy notePolicy = m_note->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    m_note->setSizePolicy(notePolicy);
    m_note->hide();

    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_collect->setObjectName(QStringLiteral("collectButton"));
    m_collect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                            "QPushButton:disabled { background: %2; color: white; }")
                                 .arg(QColor::fromRgba(kCollectGreen).name(),
                                      AppColors::withOpacity(QColor::fromRgba(kCollectGreen), 0.4).name(QColor::HexArgb)));
    // Enter goes through tryCollect, never through a default button that would act at 0.
    m_collect->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_collect, &QPushButton::clicked, this, &CollectDialogFrame::tryCollect);
    connect(m_amount, &QLineEdit::returnPressed, this, &CollectDialogFrame::tryCollect);
    connect(m_amount, &QLineEdit::textChanged, this, &CollectDialogFrame::refresh);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_collect);
    // What lies between the title and the buttons scrolls when a plan's rows make it taller than the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("collectScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false); // no page colour: the rows stand on the dialog
    // Its own background only: a rule without a selector would reach the rows' check boxes and stop their boxes
    // being drawn.
    m_scroll->viewport()->setStyleSheet(QStringLiteral("#qt_scrollarea_viewport { background: transparent; }"));
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("collectContent"));
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    inner->addWidget(name);
    inner->addLayout(m_above);
    inner->addWidget(fieldLabel);
    inner->addLayout(fieldRow);
    inner->addWidget(m_note);
    inner->addLayout(m_below);
    inner->addStretch(1);
    m_scroll->setWidget(content);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    column->addWidget(title);
    column->addWidget(m_scroll, 1);
    column->addSpacing(6);
    column->addLayout(buttons);
    m_above->setSpacing(6);
    m_below->setSpacing(6);
    setMinimumWidth(380);
    m_amount->setFocus();
    refresh();
}

double CollectDialogFrame::value() const
{
    const utils::TypedNumber amount = utils::readTypedNumber(m_amount->text(), utils::amountRule());
    return amount.ok() ? amount.value : 0;
}

void CollectDialogFrame::addAboveField(QWidget* widget)
{
    m_above->addWidget(widget);
}

void CollectDialogFrame::addBelowField(QWidget* widget)
{
    m_below->addWidget(widget);
}

void CollectDialogFrame::fitContent()
{
    // Shown, the dialog only grows: shrinking and growing back as the note and the monthly rows came and went
    // under the typing moved what the person was looking at, and the scroll position with it.
    const QSize before = size();
    const int scrolled = m_scroll->verticalScrollBar()->value();
    const QPoint collectAt = m_collect->mapToGlobal(QPoint(0, 0));
    fitDialogToContent(this, m_scroll);
    if (!isVisible())
        return;
    if (height() < before.height() || width() < before.width())
        resize(size().expandedTo(before));
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // A dialog that grew sideways is placed so that Collect stays under the pointer: it grows away from it.
    if (layout())
        layout()->activate();
    const QPoint moved = m_collect->mapToGlobal(QPoint(0, 0)) - collectAt;
    if (!moved.isNull())
        move(pos() - moved);
}

void CollectDialogFrame::setNote(const QString& note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

QWidget* CollectDialogFrame::divider()
{
    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

void CollectDialogFrame::refresh()
{
    m_collect->setEnabled(value() > 0);
    amountChanged();
    const utils::TypedNumber amount = utils::readTypedNumber(m_amount->text(), utils::amountRule());
    if (!amount.ok())
        setNote(utils::typedNumberMessage(m_strings, m_strings.amount(), amount, utils::amountRule()));
}

void CollectDialogFrame::tryCollect()
{
    if (value() > 0)
        collectPressed();
}

} // namespace widgets
