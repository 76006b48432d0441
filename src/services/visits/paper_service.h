#pragma once

#include "models/clinic_form.h"
#include "models/paper_type.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace services {

enum class PaperAddError { empty, duplicate, full, failed };

// The clinic's own papers ("windows") and form templates, kept in clinic_settings/config under "papers"
// and "forms", and the merged catalogue of built-in and clinic papers the editor offers. One per window.
//
// Every change is made in memory and then written by reading the stored list, applying the same change to
// it and writing it back in one transaction, so that two computers editing papers at once keep both
// changes; the stored result then becomes this window's list.
class PaperService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCustomPapers = 20;
    static constexpr int kMaxForms = 12;
    static constexpr int kMaxNameLength = 40;

    static PaperService& instance();
    // An invalid database: the default app's, looked up at each use.
    explicit PaperService(cloud::Database database = {}, QObject* parent = nullptr);

    QCoro::Task<void> load();
    // Reads the stored papers and forms again, loaded or not (another program wrote them, as a restore does).
    QCoro::Task<void> reload();
    QList<models::PaperType> all() const;
    QList<models::PaperType> custom() const;
    QList<models::PaperType> formPapers() const;
    QList<models::ClinicForm> forms() const { return m_forms; }
    std::optional<models::ClinicForm> formById(const std::optional<QString>& id) const;

    static QString normalizeName(const QString& name);
    QCoro::Task<std::optional<PaperAddError>> add(QString name);
    // Renaming, resetting and removing papers is for doctors and administrators; importing and deleting
    // forms for administrators. Anyone else is refused with cloud::CloudError "permission-denied" before
    // anything changes.
    QCoro::Task<void> rename(models::PaperType paper, QString newName);
    QCoro::Task<void> resetName(models::PaperType paper);
    QCoro::Task<void> remove(models::PaperType paper);
    QCoro::Task<std::optional<PaperAddError>> addForm(models::ClinicForm form);
    QCoro::Task<void> removeForm(QString formId);

    static QList<models::PaperType> papersFromRaw(const cloud::Value& raw);
    static QList<models::ClinicForm> formsFromRaw(const cloud::Value& raw);
    static QString newPaperId(const QString& name, const QSet<QString>& taken);

signals:
    void changed();

private:
    using PapersChange = std::function<QList<models::PaperType>(QList<models::PaperType>)>;
    using FormsChange = std::function<QList<models::ClinicForm>(QList<models::ClinicForm>)>;

    cloud::Database database() const;
    QCoro::Task<void> _requireDoctor() const;
    QCoro::Task<void> _requireAdmin() const;
    bool _nameTaken(const QString& name, const QString& exceptId) const;
    // Applies the change here, notifies, then to the stored list in one transaction. False when the write failed.
    QCoro::Task<bool> _persist(PapersChange change);
    QCoro::Task<bool> _persistForms(FormsChange change);

    cloud::Database m_database;
    QList<models::PaperType> m_papers;
    QList<models::ClinicForm> m_forms;
    bool m_loaded = false;
};

} // namespace services
