#pragma once
// The end-side panel's content for the active tab: the allergy banner, the patient's key facts, what this
// visit holds with its lab orders, the doctor's most used lines per paper (a tap inserts one) and, in the
// dental edition, the tooth chart. It reads the tab and changes it only through the tab's operations.

#include "platform/cloud/database.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

class ToothChartPanel;
class WorkspacePalette;

class ToolsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLinesPerPaper = 6;

    ToolsPanel(const l10n::AppStrings& strings, cloud::Database database, QWidget* parent = nullptr);

    // The tab shown; followed until another is given.
    void setEditor(controllers::VisitEditorController* editor);
    controllers::VisitEditorController* editor() const { return m_editor; }
    // Builds at once (a change of the tab or of the dictionary does so after the current event).
    void rebuild();

    QLabel* allergyBanner() const { return m_allergies; }
    WorkspacePalette* patientCard() const { return m_patientCard; }
    WorkspacePalette* visitCard() const { return m_visitCard; }
    WorkspacePalette* linesCard() const { return m_linesCard; }
    WorkspacePalette* chartCard() const { return m_chartCard; }

private:
    void schedule();
    void scheduleLines();
    void followEditor();
    QWidget* buildPatientRows();
    QWidget* buildVisitRows();
    // The label-and-value lines of the patient and visit cards, as the rows show them.
    QList<std::pair<QString, QString>> patientLines() const;
    QList<std::pair<QString, QString>> visitLines() const;
    void rebuildLines();

    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    QPointer<controllers::VisitEditorController> m_editor;
    QMetaObject::Connection m_editorLink;
    QLabel* m_allergies;
    WorkspacePalette* m_patientCard;
    WorkspacePalette* m_visitCard;
    WorkspacePalette* m_linesCard;
    WorkspacePalette* m_chartCard = nullptr;
    QPointer<ToothChartPanel> m_chart;
    bool m_pending = false;
    bool m_linesPending = false;
};

} // namespace widgets
