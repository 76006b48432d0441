/*
 * Asks for a follow-up date in up to two steps: a list of presets, then a calendar if the user
 * wants another day. pickFollowUpDate drives it: it reads the clinic's settings, turns them into
 * choices, shows FollowUpOptionDialog and converts the chosen entry into a time. Settings that
 * cannot be read count as switched off, which leads to the built-in presets. Each wait or dialog
 * may outlive the calling widget, so the caller is checked again before it is used as a parent.
 */
#include "widgets/appointments/follow_up_date_picker.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/default_clinic_database.h"
#include "services/queue/queue_service.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

namespace follow_up_picker_detail {

constexpr int kCalendarDaysAhead = 730;
// The day the calendar opens on when the caller has no date of its own.
constexpr int kCalendarDefaultDaysAhead = 7;

// Turns a failed read into disabled settings, so the picker still opens, with the built-in
// presets.
QCoro::Task<models::FollowUpSettings> readSettings()
{
    try {
        const services::QueueService queue(services::defaultClinicDatabase());
        // Awaited inside the try, so that a failure of the read is caught here and not passed on
        // to the caller.
        co_return co_await queue.getFollowUpSettings();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[follow_up_picker] settings load failed: ")
                + QString::fromUtf8(error.what());
    }
    models::FollowUpSettings off;
    off.enabled = false;
    co_return off;
}

} // namespace follow_up_picker_detail

// Days come first, then months, each in the order of its list, and the calendar entry closes the
// list. Disabled settings give 3, 7 and 14 days, 1 month and the calendar, five entries; enabled
// settings with both lists empty leave just the calendar.
QList<FollowUpChoice> followUpChoices(const models::FollowUpSettings& settings)
{
    const QList<int> days = settings.enabled ? settings.dayPresets : QList<int>{3, 7, 14};
    const QList<int> months = settings.enabled ? settings.monthPresets : QList<int>{1};
    QList<FollowUpChoice> choices;
    for (int n : days)
        choices.append({FollowUpChoice::Kind::days, n});
    for (int n : months)
        choices.append({FollowUpChoice::Kind::months, n});
    // The calendar entry has no use for its count.
    choices.append({FollowUpChoice::Kind::calendar, 0});
    return choices;
}

QString followUpChoiceText(const FollowUpChoice& choice, const l10n::AppStrings& strings)
{
    switch (choice.kind) {
    case FollowUpChoice::Kind::days:
        return strings.followUpInDays(choice.count);
    case FollowUpChoice::Kind::months:
        return strings.followUpInMonths(choice.count);
    case FollowUpChoice::Kind::calendar:
        break;
    }
    return strings.followUpPickDate();
}

// Keeps the time of day: 3 days from the 1st at 10:30 is the 4th at 10:30. Months have their own
// helper because they differ in length. Calendar entries must be handled before this call, as
// their count of 0 would simply give now.
QDateTime followUpPresetTime(const FollowUpChoice& choice, const QDateTime& now)
{
    if (choice.kind == FollowUpChoice::Kind::months)
        return models::addFollowUpMonths(now, choice.count);
    return now.addDays(choice.count);
}

FollowUpOptionDialog::FollowUpOptionDialog(const l10n::AppStrings& strings, const QString& title,
                                           const QList<FollowUpChoice>& choices, QWidget* parent, bool offerCancel)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("followUpOptionDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("followUpPickerTitle"));
    QFont f = heading->font();
    f.setPixelSize(theme::AppTheme::scaledPixels(18));
    f.setBold(true);
    heading->setFont(f);
    heading->setContentsMargins(8, 0, 8, 8);
    column->addWidget(heading);
    // Style sheets take a plain left or right here, so the side is worked out from the language's
    // direction.
    const QString textAlign = strings.direction() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left");
    if (offerCancel) {
        m_cancel = new QPushButton(strings.followUpCancel(), this);
        m_cancel->setObjectName(QStringLiteral("followUpCancelOption"));
        m_cancel->setProperty("variant", QStringLiteral("text"));
        m_cancel->setStyleSheet(QStringLiteral("color: %1; text-align: %2; padding: 10px 12px;")
                                    .arg(AppColors::errorInk.name(), textAlign));
        // Cancel also closes as Accepted, with m_cancelChosen set and m_chosen untouched. Code
        // that offers it must look at that flag and not rely on the result alone.
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            m_cancelChosen = true;
            accept();
        });
        column->addWidget(m_cancel);
        auto* rule = new QFrame(this);
        rule->setProperty("role", QStringLiteral("divider"));
        column->addWidget(rule);
    }
    for (const FollowUpChoice& choice : choices) {
        auto* option = new QPushButton(followUpChoiceText(choice, strings), this);
        // The presets share one object name; the calendar entry has its own.
        option->setObjectName(choice.kind == FollowUpChoice::Kind::calendar ? QStringLiteral("followUpCalendarOption")
                                                                            : QStringLiteral("followUpPresetOption"));
        option->setProperty("variant", QStringLiteral("text"));
        option->setStyleSheet(QStringLiteral("text-align: %1; padding: 10px 12px;").arg(textAlign));
        if (choice.kind == FollowUpChoice::Kind::calendar)
            option->setIcon(IconProvider::icon(QStringLiteral("event"), AppColors::primary, 18));
        // The choice is captured by value, because the loop's reference is gone by the time of a
        // click. It is stored before accept, so whoever reads the dialog after it closes finds it
        // set.
        connect(option, &QPushButton::clicked, this, [this, choice] {
            m_chosen = choice;
            accept();
        });
        column->addWidget(option);
        m_buttons.append(option);
    }
    setMinimumWidth(280);
}

// Lists the choices in display order; the cancel option is not among m_buttons and so is left out.
QStringList FollowUpOptionDialog::optionTexts() const
{
    QStringList texts;
    for (const QPushButton* b : m_buttons)
        texts.append(b->text());
    return texts;
}

// Returns nothing when either dialog is dismissed or the calling widget is gone, and callers
// cannot tell these apart. The title is taken by value to last through the wait, but strings is a
// reference and must outlive the whole call.
QCoro::Task<std::optional<QDateTime>> pickFollowUpDate(QWidget* parent, const l10n::AppStrings& strings, QString title,
                                                       std::optional<QDate> initialDate)
{
    namespace fpd = follow_up_picker_detail;
    const QPointer<QWidget> caller(parent);
    const models::FollowUpSettings settings = co_await fpd::readSettings();
    if (!caller)
        co_return std::nullopt;
    const QList<FollowUpChoice> choices = followUpChoices(settings);
    // The reader copies the choice out of the dialog, so nothing below depends on the dialog
    // itself.
    const std::optional<FollowUpChoice> chosen
        = execOwnedDialog(new FollowUpOptionDialog(strings, title, choices, caller),
            [](FollowUpOptionDialog* d) -> std::optional<FollowUpChoice> {
                if (d->result() != QDialog::Accepted)
                    return std::nullopt;
                return d->chosen();
            });
    // The dialog runs its own event loop, during which the caller can be deleted, hence the second
    // check.
    if (!caller || !chosen)
        co_return std::nullopt;
    // Read after the choice, so a preset counts from the moment it was picked, not from when the
    // list opened.
    const QDateTime now = utils::Clock::now();
    if (chosen->kind != FollowUpChoice::Kind::calendar)
        co_return followUpPresetTime(*chosen, now);
    const QDate today = now.date();
    DatePickerOptions options;
    options.title = title;
    options.first = today;
    options.last = today.addDays(fpd::kCalendarDaysAhead);
    // initialDate matters only here; presets ignore it. Without one, the calendar opens a week
    // ahead.
    options.initial = initialDate.value_or(today.addDays(fpd::kCalendarDefaultDaysAhead));
    const std::optional<QDate> day = DatePickerDialog::pick(caller, strings, options);
    if (!day)
        co_return std::nullopt;
    // A calendar day comes back as its local midnight, whereas a preset keeps the current time of
    // day; compare the two by date.
    co_return QDateTime(*day, QTime(0, 0));
}

} // namespace widgets
