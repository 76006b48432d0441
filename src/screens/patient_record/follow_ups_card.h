#pragma once

#include "models/app_user.h"
#include "models/booking.h"
#include "models/patient.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QFrame>

class QPushButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace screens::record {

// The patient's coming follow-ups with set, move and remove. Follow-ups booked elsewhere show when the
// record opens again or after a write from here.
class FollowUpsCard : public QFrame {
    Q_OBJECT
public:
    FollowUpsCard(cloud::Database database, models::Patient patient, models::AppUser user,
                  const l10n::AppStrings& strings, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> setFollowUp();
    QCoro::Task<void> changeFollowUp(models::Booking booking);
    QCoro::Task<void> removeFollowUp(models::Booking booking);

    void setPatient(const models::Patient& patient) { m_patient = patient; }
    QList<models::Booking> followUps() const { return m_followUps; }
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    QPushButton* setButton() const { return m_set; }
    // The texts of the rows, in order (tests).
    QStringList rowTexts() const;

private:
    void rebuild();
    void setBusy(bool busy);
    void notify(const QString& text, bool error);
    QCoro::Task<void> write(QCoro::Task<void> change, QString doneText, QString failureLine);

    cloud::Database m_database;
    models::Patient m_patient;
    models::AppUser m_user;
    const l10n::AppStrings& m_strings;
    QList<models::Booking> m_followUps;
    bool m_loaded = false;
    bool m_busy = false;
    QPushButton* m_set;
    QVBoxLayout* m_rows;
    QList<QWidget*> m_rowWidgets;
};

} // namespace screens::record
