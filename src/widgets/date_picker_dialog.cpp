#include "widgets/date_picker_dialog.h"

#include "l10n/app_strings.h"
#include "utils/date_helpers.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace widgets {

namespace date_picker_detail {

QToolButton* pageButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace date_picker_detail

namespace dpd = date_picker_detail;

DatePickerDialog::DatePickerDialog(const l10n::AppStrings& strings, DatePickerOptions options, QWidget* parent)
    : QDialog(parent), m_calendar(new QCalendarWidget(this)), m_month(new QLabel(this)),
      m_ok(new QPushButton(options.confirmText.isEmpty() ? strings.ok() : options.confirmText, this)),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("datePicker"));
    setWindowTitle(options.title);
    setLayoutDirection(strings.direction());
    const QDate first = options.first.isValid() ? options.first : QDate(1900, 1, 1);
    const QDate last = options.last.isValid() ? options.last : QDate(2200, 12, 31);
    const QDate start = std::clamp(options.initial.isValid() ? options.initial : QDate::currentDate(), first, last);

    m_column->setContentsMargins(24, 20, 24, 16);
    m_column->setSpacing(10);
    if (!options.title.isEmpty()) {
        auto* title = new QLabel(options.title, this);
        title->setProperty("textStyle", QStringLiteral("title"));
        m_column->addWidget(title);
    }
    if (options.yearList) {
        m_year = new QComboBox(this);
        for (int year = last.year(); year >= first.year(); --year)
            m_year->addItem(QString::number(year), year);
        m_year->setCurrentIndex(m_year->findData(start.year()));
        connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
            const int year = m_year->currentData().toInt();
            const QDate shown = m_calendar->selectedDate();
            const QDate date(year, shown.month(), std::min(shown.day(), QDate(year, shown.month(), 1).daysInMonth()));
            m_calendar->setSelectedDate(date);
            showPage(year, date.month());
        });
        m_column->addWidget(m_year);
    }

    // The toolkit's own navigation bar and weekday row speak its locale; these speak the catalogue's.
    const bool rightToLeft = strings.direction() == Qt::RightToLeft;
    m_previous = dpd::pageButton(rightToLeft ? Qt::RightArrow : Qt::LeftArrow, this);
    m_next = dpd::pageButton(rightToLeft ? Qt::LeftArrow : Qt::RightArrow, this);
    m_previous->setObjectName(QStringLiteral("previousMonth"));
    m_next->setObjectName(QStringLiteral("nextMonth"));
    connect(m_previous, &QToolButton::clicked, m_calendar, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, m_calendar, &QCalendarWidget::showNextMonth);
    m_month->setAlignment(Qt::AlignCenter);
    m_month->setProperty("textStyle", QStringLiteral("subtitle"));
    auto* pager = new QHBoxLayout;
    pager->addWidget(m_previous);
    pager->addWidget(m_month, 1);
    pager->addWidget(m_next);
    m_column->addLayout(pager);

    m_calendar->setNavigationBarVisible(false);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // The toolkit paints its locale's weekend red; the clinic's days off are its own setting, so no day
    // is marked here.
    const QTextCharFormat plainDay = m_calendar->weekdayTextFormat(Qt::Monday);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, plainDay);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, plainDay);
    // Western digits in every language, as the rest of the application writes dates.
    m_calendar->setLocale(utils::toolkitLocale());
    m_calendar->setFirstDayOfWeek(utils::firstDayOfWeek);
    m_calendar->setMinimumDate(first);
    m_calendar->setMaximumDate(last);
    m_calendar->setSelectedDate(start);

    // The catalogue lists the days Monday first; the row starts where the clinic's week starts.
    const QStringList names = strings.weekdayNamesShort();
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    for (int column = 0; column < 7; ++column) {
        const int day = (int(m_calendar->firstDayOfWeek()) - 1 + column) % 7;
        auto* label = new QLabel(names.value(day), this);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("textStyle", QStringLiteral("caption"));
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(label, 1);
        m_weekdays.append(label);
    }
    m_column->addLayout(header);
    m_column->addWidget(m_calendar);

    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &DatePickerDialog::showPage);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    showPage(start.year(), start.month());

    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    m_column->addLayout(buttons);
}

std::optional<QDate> DatePickerDialog::pick(QWidget* parent, const l10n::AppStrings& strings,
                                            DatePickerOptions options)
{
    DatePickerDialog dialog(strings, std::move(options), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedDate();
}

void DatePickerDialog::addBelowCalendar(QWidget* widget)
{
    widget->setParent(this);
    m_column->insertWidget(m_column->indexOf(m_calendar) + 1, widget);
}

QDate DatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

QStringList DatePickerDialog::weekdayHeader() const
{
    QStringList texts;
    for (const QLabel* label : m_weekdays)
        texts.append(label->text());
    return texts;
}

void DatePickerDialog::showPage(int year, int month)
{
    // Month and year as digits, the way dates are written everywhere else.
    m_month->setText(QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year));
    if (m_calendar->yearShown() != year || m_calendar->monthShown() != month)
        m_calendar->setCurrentPage(year, month);
    const QDate firstOfMonth(year, month, 1);
    m_previous->setEnabled(firstOfMonth > m_calendar->minimumDate());
    m_next->setEnabled(firstOfMonth.addMonths(1) <= m_calendar->maximumDate());
    if (m_year) {
        const QSignalBlocker block(m_year);
        m_year->setCurrentIndex(m_year->findData(year));
    }
}

void DatePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_year)
        m_year->setFocus();
    else
        m_calendar->setFocus();
}

} // namespace widgets
