#pragma once

#include "models/patient.h"
#include "utils/typed_number.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}
namespace widgets {
class TextField;
}

namespace screens {

// The fields of a patient as the add and edit dialogs show them, in the dialogs' order, and their values as
// the dialogs store them. Which fields appear is chosen when the form is made.
class PatientForm : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Registration in the dental edition keeps the fields after the allergies behind a toggle.
        bool collapsibleOtherInformation = false;
        bool referral = false;
        // Medications and chronic conditions (the edit dialog).
        bool medicationLists = false;
        // Allergies, medications, conditions and notes: false for a user who may not see medical facts.
        bool medicalFacts = true;
        // Cake icon before the date of birth (the edit dialog).
        bool birthDateIcon = false;
        QString passwordHint;
    };

    static const QStringList& bloodTypes();
    static const QStringList& maritalStatuses();

    PatientForm(const l10n::AppStrings& strings, const Options& options, QWidget* parent = nullptr);

    // Fills every field from a stored patient (the edit dialog); the password stays empty.
    void fill(const models::Patient& patient);

    QString name() const;
    QString phoneText() const;
    std::optional<QString> dateOfBirth() const;
    // False when a date of birth was typed that is no day; a stored text kept as loaded still saves.
    bool birthDateReadable() const;
    std::optional<QString> gender() const;
    std::optional<QString> bloodType() const;
    std::optional<QString> maritalStatus() const;
    std::optional<QString> location() const;
    std::optional<QString> notes() const;
    QStringList allergies() const;
    QStringList activeMedications() const;
    QStringList chronicConditions() const;
    QStringList referral() const;
    std::optional<double> visitPrice() const;
    QString password() const;

    void setPassword(const QString& password);
    // The error under the phone field; empty clears it. Editing the phone clears it too.
    void setPhoneError(const QString& text);
    QString phoneError() const;
    void setBusy(bool busy);
    bool otherInformationShown() const;
    void setOtherInformationShown(bool shown);

    // A comma-separated list: parts trimmed, empty parts dropped.
    static QStringList splitNames(const QString& text);
    // The typed visit price; none when blank or refused (the dialogs refuse the latter before saving).
    static std::optional<double> readPrice(const QString& text);
    static utils::NumberRule priceRule();

    widgets::TextField* nameField() const { return m_name; }
    widgets::TextField* phoneField() const { return m_phone; }
    widgets::TextField* birthDateField() const { return m_birthDate; }
    widgets::TextField* locationField() const { return m_location; }
    widgets::TextField* allergiesField() const { return m_allergies; }
    widgets::TextField* medicationsField() const { return m_medications; }
    widgets::TextField* conditionsField() const { return m_conditions; }
    widgets::TextField* referralField() const { return m_referral; }
    widgets::TextField* priceField() const { return m_price; }
    widgets::TextField* passwordField() const { return m_password; }
    QPlainTextEdit* notesEdit() const { return m_notes; }
    QComboBox* genderBox() const { return m_gender; }
    QComboBox* bloodTypeBox() const { return m_bloodType; }
    QComboBox* maritalBox() const { return m_marital; }
    QPushButton* otherInformationToggle() const { return m_toggle; }
    QToolButton* generatePasswordButton() const { return m_generate; }
    QToolButton* showPasswordButton() const { return m_showPassword; }

signals:
    void birthDateRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* labelled(const QString& label, QWidget* field);
    QWidget* pair(QWidget* first, QWidget* second);
    static void setChoice(QComboBox* box, const std::optional<QString>& stored);
    static std::optional<QString> choiceOf(const QComboBox* box);
    void updateToggle();
    void updatePasswordEcho();

    const l10n::AppStrings& m_strings;
    Options m_options;
    widgets::TextField* m_name;
    widgets::TextField* m_phone;
    QLabel* m_phoneHint;
    widgets::TextField* m_birthDate;
    QString m_loadedBirthDate;
    QComboBox* m_gender;
    QComboBox* m_bloodType;
    widgets::TextField* m_location;
    QComboBox* m_marital;
    widgets::TextField* m_allergies = nullptr;
    widgets::TextField* m_medications = nullptr;
    widgets::TextField* m_conditions = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    widgets::TextField* m_referral = nullptr;
    widgets::TextField* m_price;
    widgets::TextField* m_password;
    QToolButton* m_generate;
    QToolButton* m_showPassword;
    QPushButton* m_toggle = nullptr;
    QWidget* m_other = nullptr;
    bool m_passwordShown = false;
};

} // namespace screens
