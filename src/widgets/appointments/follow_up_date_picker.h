#pragma once

#include "models/follow_up_settings.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// One option of the follow-up picker: in n days, in n months, or a day from the calendar.
struct FollowUpChoice {
    enum class Kind { days, months, calendar };
    Kind kind = Kind::calendar;
    int count = 0; // days or months; 0 for the calendar
    bool operator==(const FollowUpChoice&) const = default;
};

// The options in the order they are offered: the clinic's presets while its follow-up settings are on,
// else 3, 7 and 14 days and 1 month; the calendar last.
QList<FollowUpChoice> followUpChoices(const models::FollowUpSettings& settings);
QString followUpChoiceText(const FollowUpChoice& choice, const l10n::AppStrings& strings);
// A preset counted from now: calendar days (not 24-hour steps, which slip a day across a clock change) or
// months clamped to the month's end, the time of day kept.
QDateTime followUpPresetTime(const FollowUpChoice& choice, const QDateTime& now);

// The list of options, headed by the caller's title; closes on the first choice. With offerCancel, a red
// "Cancel the follow-up" comes first, for a date already set.
class FollowUpOptionDialog : public QDialog {
    Q_OBJECT
public:
    FollowUpOptionDialog(const l10n::AppStrings& strings, const QString& title, const QList<FollowUpChoice>& choices,
                         QWidget* parent = nullptr, bool offerCancel = false);

    std::optional<FollowUpChoice> chosen() const { return m_chosen; }
    bool cancelChosen() const { return m_cancelChosen; }
    QPushButton* cancelButton() const { return m_cancel; }
    const QList<QPushButton*>& optionButtons() const { return m_buttons; }
    QStringList optionTexts() const;

private:
    QList<QPushButton*> m_buttons;
    QPushButton* m_cancel = nullptr;
    std::optional<FollowUpChoice> m_chosen;
    bool m_cancelChosen = false;
};

// Asks for a follow-up date: a preset, or a day picked on the calendar (today .. today + 730, opening at
// initialDate or a week ahead). Reads the clinic's follow-up settings from the default app's database; a
// failed read is logged and the fixed presets are offered. Answers none when the user dismissed the dialog
// or the picker, or when parent went away meanwhile.
QCoro::Task<std::optional<QDateTime>> pickFollowUpDate(QWidget* parent, const l10n::AppStrings& strings, QString title,
                                                       std::optional<QDate> initialDate = std::nullopt);

} // namespace widgets
