#pragma once

#include "models/app_user.h"
#include "models/paper_type.h"
#include "widgets/json_file_exchange.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace services {
class DictionaryService;
class PaperService;
} // namespace services

namespace screens {

class DictionaryLinesModel;

// The lines learned on this computer, paper by paper: look through them, correct, delete, wipe, back up to a
// file and restore from one. The clinic's papers themselves can be renamed, reset or removed here by doctors
// and administrators (the paper service refuses anyone else too); the lines stay on this computer only.
class DictionaryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBackupBytes = 32 * 1024 * 1024;

    DictionaryScreen(models::AppUser user, const l10n::AppStrings& strings, services::PaperService& papers,
        services::DictionaryService& dictionary, widgets::JsonFilePickers pickers = widgets::JsonFilePickers::system(),
        QWidget* parent = nullptr);

    // The papers offered in the picker: the clinic's (without handwriting and form papers), then those only
    // the dictionary still knows.
    QList<models::PaperType> papers() const;
    std::optional<models::PaperType> selectedPaper() const;
    void selectPaper(const QString& paperId);
    void setFilter(const QString& text);

    QComboBox* picker() const { return m_picker; }
    QToolButton* renameButton() const { return m_rename; }
    QToolButton* resetButton() const { return m_reset; }
    QToolButton* removeButton() const { return m_remove; }
    QToolButton* backupButton() const { return m_backup; }
    QToolButton* restoreButton() const { return m_restore; }
    QToolButton* clearButton() const { return m_clear; }
    QLineEdit* searchField() const { return m_search; }
    QListView* lineList() const { return m_list; }
    DictionaryLinesModel* lines() const { return m_lines; }
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* pathLabel() const { return m_path; }
    QWidget* sharedCard() const { return m_shared; }
    QPushButton* takeSharedButton() const { return m_takeShared; }

    void editLine(int row);
    void deleteLine(int row);
    void renamePaper();
    void resetPaper();
    void removePaper();
    void clearAll();
    void backup();
    void restore();
    // Takes the lines of the file every account once shared as the signed-in person's own.
    void takeShared();

signals:
    void closeRequested();

private:
    void rebuild();
    QCoro::Task<void> runPaperChange(std::function<QCoro::Task<void>()> change);
    QCoro::Task<void> runRestore(QString text, bool replace);
    QCoro::Task<void> runTakeShared();

    models::AppUser m_user;
    const l10n::AppStrings& m_strings;
    services::PaperService& m_papers;
    services::DictionaryService& m_dictionary;
    widgets::JsonFilePickers m_pickers;
    QString m_filter;
    std::optional<QString> m_selectedId;
    bool m_rebuilding = false;

    QToolButton* m_backup;
    QToolButton* m_restore;
    QToolButton* m_clear;
    QWidget* m_shared;
    QPushButton* m_takeShared;
    QWidget* m_body;
    QComboBox* m_picker;
    QToolButton* m_rename;
    QToolButton* m_reset;
    QToolButton* m_remove;
    QLabel* m_path;
    QLineEdit* m_search;
    QStackedLayout* m_listStack;
    QListView* m_list;
    QLabel* m_empty;
    DictionaryLinesModel* m_lines;
};

} // namespace screens
