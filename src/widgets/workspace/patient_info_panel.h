#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

// The patient's facts for a patient-information paper: the allergy banner, then one row a fact. It keeps no
// copy of the patient: every build reads the tab, so it fills in when the tab's patient arrives.
class PatientInfoPanel : public QWidget {
    Q_OBJECT
public:
    PatientInfoPanel(controllers::VisitEditorController* tab, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // Builds at once (a change of the tab does so after the current event).
    void rebuild();

    QLabel* allergyBanner() const { return m_banner; }
    // The rows as "label: value", one a line; empty while loading.
    QStringList rows() const;
    bool isLoading() const { return m_loading; }

private:
    void schedule();

    QPointer<controllers::VisitEditorController> m_tab;
    const l10n::AppStrings& m_strings;
    QWidget* m_content = nullptr;
    QLabel* m_banner = nullptr;
    QString m_shownBanner;
    QList<QPair<QString, QString>> m_shownFacts;
    bool m_loading = true;
    bool m_pending = false;
};

} // namespace widgets
