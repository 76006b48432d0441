#pragma once

#include "models/app_user.h"
#include "models/lab_clinic.h"
#include "models/lab_test.h"
#include "screens/lab/lab_board_model.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace l10n {
class AppStrings;
class LocaleProvider;
}
namespace services {
class ChangeFollower;
}
namespace widgets {
class FlowLayout;
}

namespace screens {

class LabBoardModel;
class LabCardDelegate;

// The lab's landing page: one day's orders of every clinic the lab works for, pending or completed, as
// cards; a card opens the result dialog with the clinic the order came from.
class LabDashboardScreen : public QWidget {
    Q_OBJECT
public:
    enum class Body { loading, failed, empty, grid };

    // Where the board gets its clinics and how it opens a result (tests give their own).
    struct Sources {
        std::function<QCoro::Task<QList<models::LabClinic>>(models::AppUser user)> loadClinics;
        std::function<bool(QWidget* parent, const l10n::AppStrings& strings, models::LabTest test,
                           std::optional<models::LabClinic> clinic)>
            openResult;
    };

    LabDashboardScreen(models::AppUser user, const l10n::LocaleProvider& locale, Sources sources = {},
                       QWidget* parent = nullptr);
    ~LabDashboardScreen() override;

    // Reads the chosen day again; only the latest load started is shown. quiet: read again after a write made
    // elsewhere, the cards shown staying until the answer replaces them.
    QCoro::Task<void> load(bool quiet = false);
    void selectDay(QDate day);
    void resetToToday();
    void pickDay();
    void selectClinic(std::optional<QString> code);
    void setShowCompleted(bool completed);
    void openEntry(int row);

    Body body() const { return m_body; }
    QDate day() const { return m_day; }
    const QList<models::LabClinic>& clinics() const { return m_clinics; }
    LabBoardModel* model() const { return m_model; }
    QListView* grid() const { return m_grid; }
    int pendingCount() const;
    int completedCount() const;
    QPushButton* pendingButton() const { return m_pending; }
    QPushButton* completedButton() const { return m_completed; }
    QList<QPushButton*> clinicChips() const { return m_chips; }
    QWidget* clinicBar() const { return m_clinicBar; }
    QLabel* warning() const { return m_warning; }
    QLabel* errorText() const { return m_errorText; }
    QLabel* emptyText() const { return m_emptyText; }
    QLabel* subtitle() const { return m_subtitle; }
    QPushButton* todayButton() const { return m_today; }
    QToolButton* refreshButton() const { return m_refresh; }
    int tileHeight() const;

signals:
    // A load finished and is shown.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> boot();
    bool isLab() const { return m_user.isLab(); }
    QList<models::LabClinic> visibleClinics() const;
    // Follows the orders of the chosen day in every clinic shown.
    void followShown();
    void applyTexts();
    void showClinicBar();
    void showEntries();
    void layoutGrid();
    void setBody(Body body);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    Sources m_sources;
    QDate m_day;
    QList<models::LabClinic> m_clinics;
    std::optional<QString> m_selectedCode;
    bool m_showCompleted = false;
    bool m_loading = true;
    std::optional<QString> m_error;
    QStringList m_failedClinics;
    int m_generation = 0;
    services::ChangeFollower* m_follower = nullptr;
    Body m_body = Body::loading;

    QBoxLayout* m_headerRow = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_today = nullptr;
    QPushButton* m_pickDay = nullptr;
    QToolButton* m_refresh = nullptr;
    QWidget* m_clinicBar = nullptr;
    widgets::FlowLayout* m_chipRow = nullptr;
    QList<QPushButton*> m_chips;
    QWidget* m_switch = nullptr;
    QPushButton* m_pending = nullptr;
    QPushButton* m_completed = nullptr;
    QLabel* m_warning = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_errorTitle = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QListView* m_grid = nullptr;
    LabBoardModel* m_model = nullptr;
    LabCardDelegate* m_delegate = nullptr;
    QList<LabBoardEntry> m_all;
};

} // namespace screens
