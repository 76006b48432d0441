/*
 * Two settings dialogs that keep what is typed or ticked to themselves and write it through a
 * queue service on Save. The minutes dialog opens on a progress ring, loads the stored value in a
 * coroutine and then turns to its form; the day-off dialog shows at once the days its caller
 * passes in. A save marks the dialog busy, awaits the service, then accepts the dialog or makes it
 * usable again under an error message. A dialog can be gone when an await returns, so service
 * calls run on a local copy and a QPointer is tested before members are touched.
 */
#include "screens/settings/clinic_time_dialogs.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "widgets/busy_button.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/number_field.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace screens {

// Sees only the buttons that are children of the dialog at the time of the call, so call it after
// the last one is created and styled. A text, icon or variant set later is not measured.
void keepButtonTexts(QWidget* dialog)
{
    // A button narrower than its text cuts it; the dialog grows instead.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // Measured with the application's button style (padding, font), not the plain one.
        button->ensurePolished();
        // A minimum and not a fixed width, so a layout may still stretch the button.
        button->setMinimumWidth(button->sizeHint().width());
    }
}

// The strings are kept by reference and read again for later error messages, so they must outlive
// the dialog.
DoctorTimeSettingsDialog::DoctorTimeSettingsDialog(services::QueueService queue, const l10n::AppStrings& strings,
                                                   QWidget* parent)
    : QDialog(parent), m_queue(std::move(queue)), m_strings(strings), m_minutes(new QLineEdit(this)),
      m_error(new QLabel(this)), m_setDefault(new QPushButton(strings.setDefault(), this)),
      m_reset(new QPushButton(strings.reset(), this)), m_cancel(new QPushButton(strings.cancel(), this)),
      m_save(new widgets::BusyButton(strings.save(), this))
{
    setObjectName(QStringLiteral("doctorTimeSettingsDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.doctorTimeSettings());
    auto* column = new QVBoxLayout(this);
    auto* pages = new QStackedWidget(this);
    auto* loading = new QWidget(pages);
    // A stacked widget asks for the size of its largest page, so the low page with the ring does
    // not make the dialog jump when the form takes its place.
    loading->setFixedHeight(100);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new widgets::ProgressRing(loading), 0, Qt::AlignCenter);
    pages->addWidget(loading);

    // The field, the error line and the buttons were created as children of the dialog. The
    // layouts of this page take them over, which hides them together with the page while the ring
    // is shown.
    auto* body = new QWidget(pages);
    auto* bodyColumn = new QVBoxLayout(body);
    // An empty item 320 pixels wide and without height: it keeps the form from getting narrower
    // than that, whatever the length of the translated texts.
    bodyColumn->addSpacerItem(new QSpacerItem(320, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* title = new QLabel(strings.doctorTimeSettings(), body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    bodyColumn->addWidget(title);
    bodyColumn->addWidget(new QLabel(strings.avgTimeWithDoctor(), body));
    auto* fieldRow = new QHBoxLayout;
    m_minutes->setObjectName(QStringLiteral("doctorMinutes"));
    m_save->setObjectName(QStringLiteral("doctorTimeSave"));
    // Takes the object name of the Save button, so that name has to be set before this call.
    widgets::markNumberField(m_minutes, strings.avgTimeWithDoctor(), minutesRule(), m_save->objectName());
    widgets::makeLeftToRightField(m_minutes, widgets::LtrField::amount);
    fieldRow->addWidget(m_minutes, 1);
    fieldRow->addWidget(new QLabel(strings.minutes(), body));
    bodyColumn->addLayout(fieldRow);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_error->setWordWrap(true);
    // Hidden, the line takes no room in the layout until a refused value shows it.
    m_error->hide();
    bodyColumn->addWidget(m_error);
    auto* ends = new QHBoxLayout;
    ends->setSpacing(8);
    // Only saving is the filled action; the others are plain text buttons.
    for (QPushButton* button : {m_setDefault, m_reset, m_cancel})
        button->setProperty("variant", QStringLiteral("text"));
    m_setDefault->setIcon(widgets::IconProvider::icon(QStringLiteral("restore"), AppColors::primary, 18));
    m_reset->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::errorInk, 18));
    ends->addWidget(m_setDefault);
    ends->addStretch(1);
    ends->addWidget(m_reset);
    bodyColumn->addLayout(ends);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    bodyColumn->addLayout(actions);
    pages->addWidget(body);
    column->addWidget(pages);
    // Comes after the variants and icons are set, since both count in the width a button asks for.
    keepButtonTexts(this);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fills in the field and stores nothing: the 10 still has to be saved, unlike Reset, which
    // writes at once. It is the same number that loading falls back to.
    connect(m_setDefault, &QPushButton::clicked, this, [this] { m_minutes->setText(QStringLiteral("10")); });
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { _reset(); });
    // The dialog and the stack go in as arguments, because arguments are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone at the end of
    // this statement, while the load may still be waiting.
    const QPointer<QStackedWidget> guard(pages);
    [](QPointer<DoctorTimeSettingsDialog> self, QPointer<QStackedWidget> pages) -> QCoro::Task<void> {
        co_await self->_loadSettings();
        // Reached after a failed load too, as _loadSettings catches standard exceptions itself;
        // the form then opens with an empty field instead of staying on the ring.
        if (self && pages)
            pages->setCurrentIndex(1);
    }(this, guard);
    widgets::fitDialogToContent(this);
}

// The one place that holds the limits. The field's marking, the check before saving and the error
// text all take the rule from here, so a change of range reaches all three.
utils::NumberRule DoctorTimeSettingsDialog::minutesRule()
{
    return utils::wholeRule(5, 30);
}

// Both ends count as valid: "5" and "30" give a number, "4" and "31" give none.
std::optional<int> DoctorTimeSettingsDialog::validMinutes(const QString& text)
{
    const utils::TypedNumber minutes = utils::readTypedNumber(text, minutesRule());
    return minutes.ok() ? std::optional<int>(int(minutes.value)) : std::nullopt;
}

QCoro::Task<void> DoctorTimeSettingsDialog::_loadSettings()
{
    const QPointer<DoctorTimeSettingsDialog> self(this);
    // The copy lives in the coroutine's frame, so the call under way does not depend on the
    // dialog's member, which goes with the dialog.
    const services::QueueService queue = m_queue;
    try {
        const QMap<QString, double> settings = co_await queue.getDoctorTimeSettings();
        // Without a stored value the field shows 10.
        if (self)
            m_minutes->setText(utils::storedWholeText(settings.value(QStringLiteral("avgDoctorMinutes"), 10.0)));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings_screen] error: ") + QString::fromUtf8(e.what());
    }
    // Cleared on success and on failure alike, so a finished load is not the same as a loaded
    // value.
    if (self)
        m_loading = false;
}

// Switched on before a write and off only when it failed, since a success closes the dialog.
// Cancel and the field are left as they are.
void DoctorTimeSettingsDialog::setSaving(bool saving)
{
    m_save->setBusy(saving);
    m_reset->setEnabled(!saving);
    m_setDefault->setEnabled(!saving);
}

// Checks the text first and returns with the dialog open if it is refused. After that the number
// is held in a local variable, so typing during the write does not change what is stored.
QCoro::Task<void> DoctorTimeSettingsDialog::_save()
{
    const std::optional<int> minutes = validMinutes(m_minutes->text());
    if (!minutes) {
        // Read a second time for the reason of the refusal, which validMinutes drops. A number
        // such as 45 gets the message about the limits; other refusals get a text that names the
        // field.
        const utils::TypedNumber typed = utils::readTypedNumber(m_minutes->text(), minutesRule());
        m_error->setText(typed.refusal == utils::NumberRefusal::outOfRange
                ? m_strings.valueLimitError()
                : utils::typedNumberMessage(m_strings, m_strings.avgTimeWithDoctor(), typed, minutesRule()));
        m_error->show();
        co_return;
    }
    m_error->hide();
    const QPointer<DoctorTimeSettingsDialog> self(this);
    setSaving(true);
    const services::QueueService queue = m_queue;
    try {
        co_await queue.updateDoctorTimeSettings(double(*minutes));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings_screen] error: ") + QString::fromUtf8(e.what());
        if (self) {
            // The dialog stays open with the typed value in place, so the save can be tried again.
            setSaving(false);
            widgets::MessageBar::showError(this, services::failureMessage(std::current_exception(), m_strings));
        }
        co_return;
    }
    if (self)
        accept();
}

// Takes no notice of what is typed in the field: the service puts back its own settings and the
// dialog closes as after a save.
QCoro::Task<void> DoctorTimeSettingsDialog::_reset()
{
    const QPointer<DoctorTimeSettingsDialog> self(this);
    setSaving(true);
    const services::QueueService queue = m_queue;
    try {
        co_await queue.resetDoctorTimeSettings();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings_screen] error: ") + QString::fromUtf8(e.what());
        if (self) {
            setSaving(false);
            widgets::MessageBar::showError(this, services::failureMessage(std::current_exception(), m_strings));
        }
        co_return;
    }
    if (self)
        accept();
}

// The selection starts as a copy of the caller's days, so cancelling leaves the caller's settings
// untouched.
DayOffSettingsDialog::DayOffSettingsDialog(services::QueueService queue, const models::DayOffSettings& current,
                                           const l10n::AppStrings& strings, Qt::LayoutDirection direction,
                                           QWidget* parent)
    : QDialog(parent), m_queue(std::move(queue)), m_strings(strings), m_selected(current.weeklyOffDays),
      m_cancel(new QPushButton(strings.cancel(), this)), m_save(new widgets::BusyButton(strings.save(), this))
{
    setObjectName(QStringLiteral("dayOffSettingsDialog"));
    setLayoutDirection(direction);
    setWindowTitle(strings.dayOffSettings());
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(strings.dayOffSettings(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(new QLabel(strings.weeklyOffDays(), this));
    // Two lines of days: Saturday to Tuesday, then Wednesday to Friday.
    auto* chipBox = new QWidget(this);
    auto* chips = new QGridLayout(chipBox);
    chips->setContentsMargins(0, 0, 0, 0);
    const QStringList names = strings.weekdayNamesShort();
    for (int day : {6, 7, 1, 2, 3, 4, 5}) {
        // Days count from 1 for Monday to 7 for Sunday and the names from 0, so Saturday, 6, reads
        // name 5. A list that is too short gives an empty text and not a crash.
        auto* chip = new QPushButton(names.value(day - 1), this);
        chip->setObjectName(QStringLiteral("weekday-") + QString::number(day));
        chip->setCheckable(true);
        // Outlined, so that a day off (filled) stands apart from a working day.
        chip->setProperty("variant", QStringLiteral("outlined"));
        // Set before the connection below, so the starting state does not run through the toggle
        // handler.
        chip->setChecked(m_selected.contains(day));
        connect(chip, &QPushButton::toggled, this, [this, day](bool on) {
            if (on)
                m_selected.insert(day);
            else
                m_selected.remove(day);
        });
        // The number of chips made so far gives the place, four to a row: the first goes to row 0,
        // column 0, and the fifth, Wednesday, to row 1, column 0. The chip must therefore be
        // appended after it is placed.
        chips->addWidget(chip, int(m_chips.size()) / 4, int(m_chips.size()) % 4);
        m_chips << chip;
    }
    column->addWidget(chipBox);
    column->addSpacerItem(new QSpacerItem(340, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    column->addLayout(actions);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    keepButtonTexts(this);
    widgets::fitDialogToContent(this);
}

// Nothing is checked here: an empty selection is sent as an empty list, which means no weekly day
// off.
QCoro::Task<void> DayOffSettingsDialog::_save()
{
    const QPointer<DayOffSettingsDialog> self(this);
    m_save->setBusy(true);
    // Escape can still close the dialog during the write, which is why the code after the await
    // tests the pointer.
    m_cancel->setEnabled(false);
    // A set has no fixed order, so the days are sorted to send the same selection as the same
    // list: 7 and 5 go out as 5, 7.
    QList<int> days(m_selected.begin(), m_selected.end());
    std::sort(days.begin(), days.end());
    const services::QueueService queue = m_queue;
    try {
        co_await queue.setWeeklyOffDays(days);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[settings_screen] error: ") + QString::fromUtf8(e.what());
        if (self) {
            m_save->setBusy(false);
            m_cancel->setEnabled(true);
            widgets::MessageBar::showError(this, services::failureMessage(std::current_exception(), m_strings));
        }
        co_return;
    }
    if (self)
        accept();
}

} // namespace screens
