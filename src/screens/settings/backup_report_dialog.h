#pragma once

#include "services/backup/backup_service.h"

#include <QDialog>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace screens {

// What a backup saved: the number of records, the full path of the file, and the collections it could not
// read, if any.
class BackupReportDialog : public QDialog {
    Q_OBJECT
public:
    BackupReportDialog(const services::BackupResult& result, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* pathLabel() const { return m_path; }
    QLabel* skippedLabel() const { return m_skipped; }

private:
    QLabel* m_title;
    QLabel* m_path;
    QLabel* m_skipped = nullptr;
};

} // namespace screens
