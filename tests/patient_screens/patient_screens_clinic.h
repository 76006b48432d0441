#pragma once
// A test clinic for the patient screens: the default cloud app on a fresh project, a portal mail domain, and
// patients written through the registry so their search fields are current.

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/patient.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "services/patients/patient_service.h"
#include "support/staff_accounts.h"
#include "support/wait_for.h"
#include "theme/app_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTest>

namespace testing_support {

// Polls (10 ms apart) for the credentials prompt, which follows a portal login whose password hash takes
// seconds on a loaded machine.
inline constexpr int kPromptAttempts = 3000;

class PatientScreensClinic {
public:
    cloud::CloudApp* app = nullptr;
    cloud::Database db;

    void open()
    {
        qputenv("ORVANE_PORTAL_MAIL_DOMAIN", "portal.test");
        app = &cloud::CloudApp::initializeApp(clinicOptions(freshProjectId()));
        db = app->database();
    }
    void close()
    {
        services::PatientService::resetProcessState();
        db = {};
        app = nullptr;
        cloud::CloudApp::deleteAllApps();
        qunsetenv("ORVANE_PORTAL_MAIL_DOMAIN");
    }

    static const l10n::AppStrings& strings(const QString& code = QStringLiteral("en"))
    {
        return *l10n::LocaleProvider::catalogueFor(code);
    }
    static void useTheme(const QString& code) { theme::AppTheme::apply(theme::AppTheme::themeFor(code)); }

    models::Patient add(const QString& name, const QString& phone = QString())
    {
        models::Patient patient;
        patient.fullName = name;
        patient.phone = phone;
        patient.patientNumber = QStringLiteral("P-%1").arg(++m_numbers, 4, 10, QLatin1Char('0'));
        return testing_support::waitFor(services::PatientService(db).addPatient(patient));
    }
    // count patients "<prefix> 001" .. in name order.
    void addNumbered(const QString& prefix, int count)
    {
        for (int i = 1; i <= count; ++i)
            add(QStringLiteral("%1 %2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                QStringLiteral("77%1").arg(i, 8, 10, QLatin1Char('0')));
    }
    qint64 patientCount() { return testing_support::waitFor(db.collection(models::PatientKeys::collection).count()); }
    QList<cloud::DocumentSnapshot> patientDocs()
    {
        return testing_support::waitFor(db.collection(models::PatientKeys::collection).get()).docs();
    }

    static QStringList shownNames(const QAbstractItemModel* model)
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->index(row, 0).data().toString();
            if (!name.isEmpty())
                names.append(name);
        }
        return names;
    }
    static void clickRow(QAbstractItemView* view, int row)
    {
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // Types text as a keyboard with an input method would, letter by letter (QTest's key clicks take Latin-1
    // only).
    static void typeText(QWidget* field, const QString& text)
    {
        for (const QChar letter : text) {
            QInputMethodEvent event;
            event.setCommitString(QString(letter));
            QApplication::sendEvent(field, &event);
        }
    }
    static QDir screenshotFolder()
    {
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/patient_screens"));
        folder.mkpath(QStringLiteral("."));
        return folder;
    }

private:
    int m_numbers = 0;
};

} // namespace testing_support
