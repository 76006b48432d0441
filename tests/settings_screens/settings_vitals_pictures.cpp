// Pictures of the vital-signs group of the settings page in English and Arabic, for a person to look at: before
// and after its switch is ticked (Save keeps its place), the question a remove button asks, and Save once it went
// through. Saved into the build folder's screenshots/settings_screens; run only when named.
#include "config/clinic_features.h"
#include "patient_record/record_clinic.h"
#include "screens/settings/settings_group_card.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/vital_sign_settings_card.h"
#include "services/queue/clinic_config_cache.h"
#include "support/dialogs.h"
#include "support/settle.h"
#include "support/test_environment.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Each language row drives one settings screen from loading to Save, and each picture shows the
// state the steps before it left, so the order of the steps matters.
class SettingsVitalsPictures : public QObject {
    Q_OBJECT
    testing_support::RecordClinic m_clinic;

    // Settles the whole window rather than the widget alone, because the widget's place and size
    // can still change with the layout around it.
    static void save(QWidget* widget, const QString& name)
    {
        testing_support::settle(widget->window());
        const QString file = QDir(testing_support::TestEnvironment::pictureFolder(QStringLiteral("settings_screens")))
                                 .filePath(name + QStringLiteral(".png"));
        // A failed check returns from this helper only: the row is marked as failed, but the
        // caller carries on, so the dialog action below still reaches its Cancel button.
        QVERIFY2(widget->grab().save(file), qPrintable(file));
    }

private slots:
    void vitalSigns_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }

    void vitalSigns()
    {
        QFETCH(QString, language);
        m_clinic.open();
        // The cache and the expanded states are static, so without these two calls the Arabic row
        // could start from what the English row left behind.
        services::ClinicConfigCache::clear();
        screens::SettingsGroupCard::forgetExpandedStates();
        m_clinic.locale->setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        const models::AppUser user = m_clinic.signIn(models::Roles::admin);
        screens::SettingsScreen screen(false, user, *m_clinic.locale, m_clinic.db);
        screen.resize(900, 1400);
        screen.show();
        QVERIFY(QTest::qWaitFor([&screen] { return !screen.isLoading(); }, 10000));
        screens::SettingsGroupCard* group = screen.group(QStringLiteral("vital-signs"));
        QVERIFY(group);
        group->setExpanded(true);
        save(group, QStringLiteral("vitals_off_") + language);
        screen.findChild<QCheckBox*>(QStringLiteral("settings-vital-signs-enabled"))->click();
        // The card for a vital sign appears some time after the click, and the remove step below
        // uses it without a null check, so its arrival has to be confirmed here.
        QVERIFY(QTest::qWaitFor([&screen] { return screen.findChild<screens::VitalSignSettingsCard*>() != nullptr; }));
        save(screen.group(QStringLiteral("vital-signs")), QStringLiteral("vitals_on_") + language);
        // Arranged before the remove button is pressed, because a dialog run with exec() keeps
        // that click from returning until it is closed. The language is captured by value as the
        // action runs later, from a timer.
        testing_support::onNextDialog<widgets::ConfirmDialog>([language](widgets::ConfirmDialog* dialog) {
            save(dialog, QStringLiteral("vitals_remove_question_") + language);
            dialog->cancelButton()->click();
        });
        screen.findChild<screens::VitalSignSettingsCard*>()->findChild<QToolButton*>(QStringLiteral("vital-sign-remove"))->click();
        auto* saveButton = screen.findChild<QPushButton*>(QStringLiteral("settings-save-vital-signs"));
        saveButton->click();
        // Saving ends after the click has returned. The button's text is compared with the wording
        // of the row's own language, so the wait works for both rows.
        QVERIFY(QTest::qWaitFor([&] { return saveButton->text() == m_clinic.strings().wsSaved(); }));
        save(screen.group(QStringLiteral("vital-signs")), QStringLiteral("vitals_saved_") + language);
        m_clinic.close();
    }
};

ORVANE_TEST(SettingsVitalsPictures)
#include "settings_vitals_pictures.moc"
