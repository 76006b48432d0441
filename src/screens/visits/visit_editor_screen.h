#pragma once
// The visit window's screen: one patient's visit in the editor, with the papers to add, save and end
// session. It owns the editor of the visit and answers the session questions with the clinic's dialogs;
// the workspace will place the same editor view on its board.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QPushButton;
class QToolButton;

namespace controllers {
class VisitEditorController;
}
namespace l10n {
class AppStrings;
}
namespace widgets {
class VisitEditorView;
}

namespace screens {

struct VisitEditorScreenInput {
    QString patientId;
    QString patientName;
    QString doctorId;
    std::optional<QString> queueEntryId;
};

class VisitEditorScreen : public QWidget {
    Q_OBJECT
public:
    VisitEditorScreen(const l10n::AppStrings& strings, VisitEditorScreenInput input, QWidget* parent = nullptr);
    ~VisitEditorScreen() override;

    controllers::VisitEditorController* editor() const { return m_editor; }
    widgets::VisitEditorView* view() const { return m_view; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* endSessionButton() const { return m_endSession; }
    QToolButton* addPaperButton() const { return m_add; }

private:
    void fillPaperMenu();
    void save(bool completeSession);

    const l10n::AppStrings& m_strings;
    controllers::VisitEditorController* m_editor;
    widgets::VisitEditorView* m_view;
    QToolButton* m_add;
    QPushButton* m_save;
    QPushButton* m_endSession;
};

} // namespace screens
