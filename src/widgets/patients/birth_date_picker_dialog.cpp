/*
 * Lets the user choose a date by year list and month calendar, two controls kept in step by two
 * signal handlers. A new year moves the selected date into that year; a page turned in the
 * calendar only updates the year box, with its signals blocked so that the selection is left
 * alone. pick() runs the dialog modally and reads the calendar's selection if it was accepted.
 */
#include "widgets/patients/birth_date_picker_dialog.h"

#include "l10n/app_strings.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

// first must not be later than last, as std::clamp needs them in order.
BirthDatePickerDialog::BirthDatePickerDialog(const l10n::AppStrings& strings, const QString& helpText, QDate initial,
                                             QDate first, QDate last, QWidget* parent)
    : QDialog(parent), m_year(new QComboBox(this)), m_calendar(new QCalendarWidget(this)),
      m_ok(new QPushButton(strings.ok(), this))
{
    setObjectName(QStringLiteral("birthDatePicker"));
    setWindowTitle(helpText);
    setLayoutDirection(strings.direction());
    // A stored date outside the range opens at the nearest end of it.
    const QDate start = std::clamp(initial.isValid() ? initial : last, first, last);

    auto* title = new QLabel(helpText, this);
    title->setProperty("textStyle", QStringLiteral("title"));
    // Newest year first; each entry carries its year as data, which findData() and the handlers
    // use instead of the position. The list is filled before the handler is connected, so filling
    // it does not move the calendar.
    for (int year = last.year(); year >= first.year(); --year)
        m_year->addItem(QString::number(year), year);
    m_year->setCurrentIndex(m_year->findData(start.year()));
    m_calendar->setMinimumDate(first);
    m_calendar->setMaximumDate(last);
    m_calendar->setSelectedDate(start);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Western digits in every language.
    m_calendar->setLocale(QLocale(QLocale::English));
    connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
        const int year = m_year->currentData().toInt();
        QDate date(year, m_calendar->selectedDate().month(), 1);
        // The day is cut to the length of the month: 29 February 2024 moved to 2023 becomes 28
        // February 2023, where a plain change of year would give an invalid date.
        date = QDate(year, date.month(), std::min(m_calendar->selectedDate().day(), date.daysInMonth()));
        m_calendar->setSelectedDate(date);
        m_calendar->setCurrentPage(year, date.month());
    });
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int) {
        const QSignalBlocker block(m_year);
        m_year->setCurrentIndex(m_year->findData(year));
    });
    // A double click or Enter on a day accepts, the same as the OK button.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_year);
    column->addWidget(m_calendar);
    column->addLayout(buttons);
}

std::optional<QDate> BirthDatePickerDialog::pick(QWidget* parent, const l10n::AppStrings& strings,
                                                 const QString& helpText, QDate initial, QDate first, QDate last)
{
    BirthDatePickerDialog dialog(strings, helpText, initial, first, last, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedDate();
}

QDate BirthDatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

void BirthDatePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the base class, so that the keyboard ends up on the year list.
    m_year->setFocus();
}

} // namespace widgets
