/*
 * Joins a typed date field, an optional year list and a month calendar, with the calendar's
 * selected date as the one result. Typing moves the calendar through followTypedDay, a selection
 * on the calendar rewrites the field, and a page turn moves the year list. accept() reads the
 * field once more and keeps the dialog open unless it holds a day within the limits. pick() runs
 * the dialog and turns its outcome into an optional date.
 */
#include "widgets/date_picker_dialog.h"

#include "l10n/app_strings.h"
#include "utils/date_helpers.h"
#include "utils/typed_date.h"
#include "widgets/month_calendar.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace widgets {

// Limits that are not valid dates become 1 January 1900 and 31 December 2200, so the clamping, the
// year list and the range checks have two real dates to work with.
DatePickerDialog::DatePickerDialog(const l10n::AppStrings& strings, DatePickerOptions options, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_first(options.first.isValid() ? options.first : QDate(1900, 1, 1))
    , m_last(options.last.isValid() ? options.last : QDate(2200, 12, 31))
    , m_typed(new TextField(strings.date(), this))
    , m_ok(new QPushButton(options.confirmText.isEmpty() ? strings.ok() : options.confirmText, this))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("datePicker"));
    setWindowTitle(options.title);
    setLayoutDirection(strings.direction());
    const QDate first = m_first;
    const QDate last = m_last;
    // An initial day outside the limits moves to the nearer one: with first on 1 March, 10
    // February opens on 1 March. std::clamp requires that first is not later than last.
    const QDate start = std::clamp(options.initial.isValid() ? options.initial : QDate::currentDate(), first, last);

    m_column->setContentsMargins(24, 20, 24, 16);
    m_column->setSpacing(10);
    if (!options.title.isEmpty()) {
        auto* title = new QLabel(options.title, this);
        title->setProperty("textStyle", QStringLiteral("title"));
        m_column->addWidget(title);
    }
    m_typed->setObjectName(QStringLiteral("datePickerTypedDay"));
    makeLeftToRightField(m_typed->edit(), LtrField::date);
    m_typed->setText(utils::showDay(start));
    // QLineEdit emits textEdited for the user's edits and not when code sets its text, so only
    // typing drives the calendar from here.
    connect(m_typed->edit(), &QLineEdit::textEdited, this, &DatePickerDialog::followTypedDay);
    m_column->addWidget(m_typed);
    if (options.yearList) {
        m_year = new QComboBox(this);
        for (int year = last.year(); year >= first.year(); --year)
            m_year->addItem(QString::number(year), year);
        m_year->setCurrentIndex(m_year->findData(start.year()));
        // Connected only once the list is filled and set, because the handler uses m_calendar and
        // m_pages, which are still null at this point.
        connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
            const int year = m_year->currentData().toInt();
            const QDate shown = m_calendar->selectedDate();
            // The day is cut to the length of the month in the new year: 29 February 2024 moved to
            // 2023 becomes 28 February.
            const QDate date(year, shown.month(), std::min(shown.day(), QDate(year, shown.month(), 1).daysInMonth()));
            m_calendar->setSelectedDate(date);
            m_pages->showPage(year, date.month());
        });
        m_column->addWidget(m_year);
    }

    m_pages = new MonthCalendar(strings, first, last, start, this);
    m_calendar = m_pages->calendar();
    m_column->addWidget(m_pages);
    connect(m_pages, &MonthCalendar::pageShown, this, &DatePickerDialog::showPage);
    // Enter or a double click on a day ends in the same accept() as the OK button, with the same
    // check of the typed text.
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePickerDialog::accept);
    // A day picked on the calendar is what the field shows; a day being typed is left as typed.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        const utils::TypedDay typed = utils::readTypedDay(m_typed->text());
        // followTypedDay selects the day while the user is still typing, which brings control
        // here; rewriting the text then would disturb the edit.
        if (typed.kind == utils::TypedDay::Kind::day && typed.day == m_calendar->selectedDate())
            return;
        m_typed->setText(utils::showDay(m_calendar->selectedDate()));
        m_typed->setErrorText({});
    });
    showPage(start.year(), start.month());

    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &DatePickerDialog::accept);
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
    return execOwnedDialog(
        new DatePickerDialog(strings, std::move(options), parent), [](DatePickerDialog* d) -> std::optional<QDate> {
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->selectedDate();
        });
}

void DatePickerDialog::followTypedDay()
{
    // The old error goes with the first edit, since it was about a text that has changed.
    // Unfinished or out-of-range text is passed over silently here and refused only in accept().
    m_typed->setErrorText({});
    const utils::TypedDay typed = utils::readTypedDay(m_typed->text());
    if (typed.kind != utils::TypedDay::Kind::day || typed.day < m_first || typed.day > m_last)
        return;
    m_calendar->setSelectedDate(typed.day);
    m_pages->showPage(typed.day.year(), typed.day.month());
}

void DatePickerDialog::accept()
{
    const utils::TypedDay typed = utils::readTypedDay(m_typed->text());
    QString refusal;
    if (typed.kind != utils::TypedDay::Kind::day)
        refusal = m_strings.dateNotRead();
    else if (typed.day < m_first || typed.day > m_last)
        refusal = m_strings.dateOutOfRange(utils::showDay(m_first), utils::showDay(m_last));
    if (!refusal.isEmpty()) {
        m_typed->setErrorText(refusal);
        m_typed->edit()->setFocus();
        m_typed->edit()->selectAll();
        return;
    }
    // selectedDate() answers from the calendar, so the calendar has to hold the typed day before
    // the dialog closes.
    if (typed.day != m_calendar->selectedDate())
        m_calendar->setSelectedDate(typed.day);
    QDialog::accept();
}

void DatePickerDialog::addBelowCalendar(QWidget* widget)
{
    widget->setParent(this);
    // The place is counted from the calendar, so of two widgets added in turn the second stands
    // above the first.
    m_column->insertWidget(m_column->indexOf(m_pages) + 1, widget);
}

QDate DatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

QStringList DatePickerDialog::weekdayHeader() const
{
    return m_pages->weekdayHeader();
}

QLabel* DatePickerDialog::monthLabel() const
{
    return m_pages->monthLabel();
}

void DatePickerDialog::showPage(int year, int)
{
    if (m_year) {
        // Without the blocker, turning the page from December 2024 to January 2025 would run the
        // year handler, which would move the selected day into 2025 and show its month instead.
        const QSignalBlocker block(m_year);
        m_year->setCurrentIndex(m_year->findData(year));
    }
}

void DatePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Typing the day is the quickest way to it; the calendar is a Tab away.
    m_typed->edit()->setFocus();
    m_typed->edit()->selectAll();
}

} // namespace widgets
