/*
 * Keeps the clinic's own papers and forms in memory, merges them with the built-in papers into one
 * catalogue and writes changes to a single configuration document. load() fills both lists from
 * one read. An edit builds a change function and hands it to _persist() or _persistForms(), which
 * run it on the list in memory and then on the stored list inside a transaction. Such a function
 * therefore runs more than once and must work on the list it is given, not on the member.
 */
#include "services/visits/paper_service.h"

#include "services/pdf/pdf_service.h"
#include "services/signed_in_staff.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

namespace services {

namespace paper_service_detail {

const QString kConfigPath = QStringLiteral("clinic_settings/config");
const QString kPapers = QStringLiteral("papers");
const QString kForms = QStringLiteral("forms");

bool isBuiltInId(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers()) {
        if (p.id == id)
            return true;
    }
    return false;
}

cloud::ValueList papersValue(const QList<models::PaperType>& papers)
{
    cloud::ValueList list;
    for (const models::PaperType& p : papers)
        list << models::clinicPaperMap(p);
    return list;
}

cloud::ValueList formsValue(const QList<models::ClinicForm>& forms)
{
    cloud::ValueList list;
    for (const models::ClinicForm& f : forms)
        list << f.toMap();
    return list;
}

// One list of the configuration document: its key, how it reads and how it is written.
template <class T>
struct StoredList {
    QString key;
    QList<T> (*read)(const cloud::Value&);
    cloud::ValueList (*write)(const QList<T>&);
    // Start of the log line; the text of the exception is appended to it.
    QString failureLine;
};

// Reads the stored list, applies the change to it and writes it back (only that key), in one transaction.
// Nothing, after logging, when the write failed.
template <class T>
QCoro::Task<std::optional<QList<T>>> rewriteStoredList(cloud::Database db, StoredList<T> list,
                                                      std::function<QList<T>(QList<T>)> change)
{
    const cloud::DocumentRef ref = db.doc(kConfigPath);
    // Shared between the transaction body and this coroutine, so that the list the body wrote can
    // be returned once the transaction is over.
    auto stored = std::make_shared<QList<T>>();
    const std::function<QCoro::Task<void>(cloud::Transaction&)> body
        = [ref, list, change, stored](cloud::Transaction& t) -> QCoro::Task<void> {
        // Read through the transaction, so the change is applied to the list as it is stored now
        // and not to this window's copy.
        const cloud::DocumentSnapshot doc = co_await t.get(ref);
        *stored = change(list.read(doc.get(list.key).value_or(cloud::Value())));
        t.set(ref, {{list.key, list.write(*stored)}}, cloud::SetOptions::merge());
    };
    try {
        co_await db.runTransaction(body);
    } catch (const std::exception& e) {
        qDebug().noquote() << list.failureLine + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    co_return *stored;
}

} // namespace paper_service_detail

// The instance is made on first use. The lambda around it runs once, so the form lookup is
// registered together with the object and not again on later calls.
PaperService& PaperService::instance()
{
    static PaperService& service = [] () -> PaperService& {
        static PaperService made;
        // Printed visits find their forms here, so that a printed form keeps its grid.
        PdfService::setDefaultFormLookup([](const QString& id) { return PaperService::instance().formById(id); });
        return made;
    }();
    return service;
}

PaperService::PaperService(cloud::Database database, QObject* parent)
    : QObject(parent)
    , m_database(std::move(database))
{
}

// The result is an invalid database when none was given at construction and no app is found.
cloud::Database PaperService::database() const
{
    if (m_database.isValid())
        return m_database;
    cloud::CloudApp* app = cloud::CloudApp::find();
    return app ? app->database() : cloud::Database();
}

// Both lists come from the same snapshot of the document. If fetching it fails, they keep what
// they held and changed() is still emitted.
QCoro::Task<void> PaperService::load()
{
    if (m_loaded)
        co_return;
    // Set before the read, so a later call does not repeat a failed one; reload() clears it to
    // read again.
    m_loaded = true;
    // The service may be destroyed while the read is awaited, so members are touched afterwards
    // only when this pointer still holds.
    QPointer<PaperService> self(this);
    try {
        const cloud::DocumentRef ref = database().doc(paper_service_detail::kConfigPath);
        const cloud::DocumentSnapshot doc = co_await ref.get();
        if (!self)
            co_return;
        m_papers = papersFromRaw(doc.get(paper_service_detail::kPapers).value_or(cloud::Value()));
        m_forms = formsFromRaw(doc.get(paper_service_detail::kForms).value_or(cloud::Value()));
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Papers] load failed: " + QString::fromUtf8(e.what());
    }
    if (self)
        emit changed();
}

// The current lists stay in use until the new answer arrives.
QCoro::Task<void> PaperService::reload()
{
    m_loaded = false;
    co_await load();
}

// Presents each form as a paper under the form's own id. That shared id is how rename() and
// remove() get from such a paper back to its form.
QList<models::PaperType> PaperService::formPapers() const
{
    QList<models::PaperType> papers;
    for (const models::ClinicForm& form : m_forms) {
        models::PaperType p;
        p.id = form.id;
        p.name = form.name;
        p.itemType = models::VisitItemType::other;
        p.content = models::PaperContent::form;
        p.custom = true;
        p.form = form;
        papers << p;
    }
    return papers;
}

// Holds papers and forms together, so the duplicate check in _nameTaken() also refuses a new paper
// the name of a form.
QList<models::PaperType> PaperService::custom() const
{
    return m_papers + formPapers();
}

// Works in two passes: the clinic's entries are laid over the built-in papers by id, then built-in
// papers whose content is already covered are left out.
QList<models::PaperType> PaperService::all() const
{
    QList<models::PaperType> catalogue = models::builtInPapers();
    for (const models::PaperType& paper : custom()) {
        const auto same = std::find_if(catalogue.begin(), catalogue.end(),
                                       [&paper](const models::PaperType& p) { return p.id == paper.id; });
        // An entry with a built-in id, as rename() makes for a built-in paper, is merged at that
        // paper's position, so the order holds. An unknown id goes to the end.
        if (same != catalogue.end())
            *same = models::mergeClinicPaper(paper, *same);
        else
            catalogue << paper;
    }
    // Contents with a content key that some custom paper in the catalogue already covers.
    QSet<models::PaperContent> customLists;
    for (const models::PaperType& p : catalogue) {
        if (p.custom && models::PaperType::contentKey(p.content))
            customLists.insert(p.content);
    }
    QList<models::PaperType> result;
    QSet<models::PaperContent> builtInSeen;
    for (const models::PaperType& p : catalogue) {
        if (!p.custom && models::PaperType::contentKey(p.content)) {
            // Custom papers are never dropped here. If two built-in papers share such a content,
            // the first stays and the second goes; if a custom paper has that content too, both
            // built-in ones go.
            if (customLists.contains(p.content) || builtInSeen.contains(p.content))
                continue;
            builtInSeen.insert(p.content);
        }
        result << p;
    }
    return result;
}

std::optional<models::ClinicForm> PaperService::formById(const std::optional<QString>& id) const
{
    // No id and an empty id both mean no form, without a search.
    if (!id || id->isEmpty())
        return std::nullopt;
    for (const models::ClinicForm& form : m_forms) {
        if (form.id == *id)
            return form;
    }
    return std::nullopt;
}

// Joins each run of whitespace into one space and trims the ends before measuring the length, so
// surplus spaces do not use up the limit.
QString PaperService::normalizeName(const QString& name)
{
    QString normal = name.simplified();
    // The cut can fall just behind a space, hence the second trim: if the 40th character is a
    // space, 39 characters remain.
    if (normal.size() > kMaxNameLength)
        normal = normal.left(kMaxNameLength).trimmed();
    return normal;
}

QList<models::PaperType> PaperService::papersFromRaw(const cloud::Value& raw)
{
    return models::readClinicPapers(raw);
}

// An element that throws, gives no form or repeats an id is skipped, so one bad element does not
// cost the others. Of two forms with the same id the first wins.
QList<models::ClinicForm> PaperService::formsFromRaw(const cloud::Value& raw)
{
    QList<models::ClinicForm> forms;
    if (!raw.isArray())
        return forms;
    QSet<QString> seen;
    for (const cloud::Value& element : raw.toList()) {
        // The limit counts accepted forms, not elements: 14 elements of which the first two are
        // unreadable still give 12 forms.
        if (forms.size() >= kMaxForms)
            break;
        std::optional<models::ClinicForm> form;
        try {
            form = models::ClinicForm::fromMap(element);
        } catch (const std::exception&) {
            continue;
        }
        if (!form || seen.contains(form->id))
            continue;
        seen.insert(form->id);
        forms << *form;
    }
    return forms;
}

// Makes a readable id that is not in the taken set. Each run of characters outside a-z and 0-9
// becomes one hyphen and hyphens at the ends are removed, so "Blood Test (2)" gives
// "paper-blood-test-2".
QString PaperService::newPaperId(const QString& name, const QSet<QString>& taken)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    QString slug = name.toLower().replace(outside, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // A name without any of these letters or digits, such as one in Arabic script, leaves an empty
    // slug; the current time in milliseconds takes its place.
    const QString base = QStringLiteral("paper-")
                         + (slug.isEmpty() ? QString::number(QDateTime::currentMSecsSinceEpoch()) : slug);
    if (!taken.contains(base))
        return base;
    // Numbering starts at 2: with "paper-x" and "paper-x-2" taken, the result is "paper-x-3".
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// Ignores letter case and covers papers and forms alike. The excepted id lets an entry keep its
// own name; add() passes an empty one, as its paper has no id yet.
bool PaperService::_nameTaken(const QString& name, const QString& exceptId) const
{
    const QString lower = name.toLower();
    for (const models::PaperType& p : custom()) {
        if (p.id != exceptId && p.name.toLower() == lower)
            return true;
    }
    return false;
}

QCoro::Task<bool> PaperService::_persist(PapersChange change)
{
    m_papers = change(m_papers);
    emit changed();
    // The write does not depend on this object once it has started, as it works on copies; only
    // the update of the member afterwards needs the service alive.
    QPointer<PaperService> self(this);
    // The reading and writing functions must fit each other, since the whole list that is read
    // gets written back.
    const paper_service_detail::StoredList<models::PaperType> list{paper_service_detail::kPapers, &papersFromRaw,
                                                                  &paper_service_detail::papersValue,
                                                                  QStringLiteral("[Papers] save failed: ")};
    const auto stored = co_await paper_service_detail::rewriteStoredList(database(), list, change);
    if (!stored)
        co_return false;
    if (self) {
        self->m_papers = *stored; // with what other computers changed meanwhile
        emit self->changed();
    }
    // Reports the write, so the answer is true even if the service was destroyed meanwhile.
    co_return true;
}

// The same sequence as _persist(), but under the key of the forms, so an edit of forms leaves the
// stored papers alone and the other way round.
QCoro::Task<bool> PaperService::_persistForms(FormsChange change)
{
    m_forms = change(m_forms);
    emit changed();
    QPointer<PaperService> self(this);
    const paper_service_detail::StoredList<models::ClinicForm> list{paper_service_detail::kForms, &formsFromRaw,
                                                                   &paper_service_detail::formsValue,
                                                                   QStringLiteral("[Papers] forms save failed: ")};
    const auto stored = co_await paper_service_detail::rewriteStoredList(database(), list, change);
    if (!stored)
        co_return false;
    if (self) {
        self->m_forms = *stored;
        emit self->changed();
    }
    co_return true;
}

// Nothing returned means that the paper was added. The name, the limit and duplicates are checked
// against this window's lists before anything changes.
QCoro::Task<std::optional<PaperAddError>> PaperService::add(QString name)
{
    const QString normal = normalizeName(name);
    if (normal.isEmpty())
        co_return PaperAddError::empty;
    co_await load();
    // An entry that only renames a built-in paper carries that paper's id and does not count: 19
    // own papers and 3 renamed built-in ones leave room for one more.
    int ownPapers = 0;
    for (const models::PaperType& p : m_papers) {
        if (!paper_service_detail::isBuiltInId(p.id))
            ++ownPapers;
    }
    if (ownPapers >= kMaxCustomPapers)
        co_return PaperAddError::full;
    // A name that equals the id of a built-in paper, in any letter case, is refused as well.
    if (_nameTaken(normal, QString()) || paper_service_detail::isBuiltInId(normal.toLower()))
        co_return PaperAddError::duplicate;
    // Applied again to the stored list: a paper of that name added meanwhile elsewhere is not doubled.
    const PapersChange change = [normal](QList<models::PaperType> papers) {
        QSet<QString> taken;
        for (const models::PaperType& p : papers) {
            if (p.name.toLower() == normal.toLower())
                return papers;
            taken.insert(p.id);
        }
        models::PaperType paper;
        // Chosen against the list passed in. The stored list can hold other ids than this
        // window's, so the id is settled only by the run inside the transaction.
        paper.id = newPaperId(normal, taken);
        paper.itemType = models::VisitItemType::other;
        paper.name = normal;
        paper.content = models::PaperContent::text;
        paper.custom = true;
        papers << paper;
        return papers;
    };
    const bool written = co_await _persist(change);
    co_return written ? std::nullopt : std::optional(PaperAddError::failed);
}

// Refuses by exception, not by a result: a caller has to await it ahead of its change, and the
// exception then ends the caller too.
QCoro::Task<void> PaperService::_requireDoctor() const
{
    const SignedInStaff staff(database());
    const QString reason = QStringLiteral("Only doctors and administrators change the clinic's papers.");
    co_await staff.requireDoctor(reason);
}

QCoro::Task<void> PaperService::_requireAdmin() const
{
    const SignedInStaff staff(database());
    const QString reason = QStringLiteral("Only administrators import or delete the clinic's forms.");
    co_await staff.requireAdmin(reason);
}

// A form is renamed within the forms list. Any other paper gets an entry in the papers list, which
// for a built-in paper lies over the original in all().
QCoro::Task<void> PaperService::rename(models::PaperType paper, QString newName)
{
    const QString normal = normalizeName(newName);
    if (normal.isEmpty())
        co_return;
    co_await _requireDoctor();
    if (paper.content == models::PaperContent::form) {
        // The paper's own id is excepted, so a change of letter case alone goes through.
        if (_nameTaken(normal, paper.id))
            co_return;
        // Only the name is set, so the rest of the stored form stays as it is, and a form that was
        // removed elsewhere is not brought back.
        const FormsChange change = [id = paper.id, normal](QList<models::ClinicForm> forms) {
            for (models::ClinicForm& form : forms) {
                if (form.id == id)
                    form.name = normal;
            }
            return forms;
        };
        co_await _persistForms(change);
        co_return;
    }
    models::PaperType entry;
    entry.id = paper.id;
    entry.itemType = paper.itemType;
    entry.content = paper.content;
    entry.name = normal;
    entry.custom = true;
    // Replaces the entry with this id or appends one. The first renaming of a built-in paper finds
    // no entry and appends; the second replaces that entry, so the id stays single.
    const PapersChange change = [entry](QList<models::PaperType> papers) {
        for (models::PaperType& p : papers) {
            if (p.id == entry.id) {
                p = entry;
                return papers;
            }
        }
        papers << entry;
        return papers;
    };
    co_await _persist(change);
}

QCoro::Task<void> PaperService::resetName(models::PaperType paper)
{
    // Restricted to built-in ids because the entry is dropped: a built-in paper then appears in
    // all() under its original name again, whereas a clinic's own paper would be lost.
    if (!paper_service_detail::isBuiltInId(paper.id))
        co_return;
    co_await _requireDoctor();
    const PapersChange change = [id = paper.id](QList<models::PaperType> papers) {
        papers.removeIf([&id](const models::PaperType& p) { return p.id == id; });
        return papers;
    };
    co_await _persist(change);
}

QCoro::Task<void> PaperService::remove(models::PaperType paper)
{
    // Papers made from forms live in the forms list and need an administrator, so they leave here
    // before the doctor check.
    if (paper.content == models::PaperContent::form) {
        co_await removeForm(paper.id);
        co_return;
    }
    co_await _requireDoctor();
    // An id that is not in the list leaves the list as it is.
    const PapersChange change = [id = paper.id](QList<models::PaperType> papers) {
        papers.removeIf([&id](const models::PaperType& p) { return p.id == id; });
        return papers;
    };
    co_await _persist(change);
}

// Adds the form, or replaces the one with the same id. Replacing is not bound by the limit: with
// 12 forms kept, a known id is accepted and a new one gives full.
QCoro::Task<std::optional<PaperAddError>> PaperService::addForm(models::ClinicForm form)
{
    co_await _requireAdmin();
    co_await load();
    const bool known = formById(form.id).has_value();
    if (!known && m_forms.size() >= kMaxForms)
        co_return PaperAddError::full;
    // Importing a form again under its own id and name is not a duplicate.
    if (_nameTaken(form.name, form.id))
        co_return PaperAddError::duplicate;
    // Searches for the id again, because the stored list may already hold the form; it is then
    // replaced in place and keeps its position.
    const FormsChange change = [form](QList<models::ClinicForm> forms) {
        for (models::ClinicForm& f : forms) {
            if (f.id == form.id) {
                f = form;
                return forms;
            }
        }
        if (forms.size() < kMaxForms)
            forms << form;
        return forms;
    };
    const bool written = co_await _persistForms(change);
    co_return written ? std::nullopt : std::optional(PaperAddError::failed);
}

// Needs only the id, which remove() takes from the form's paper.
QCoro::Task<void> PaperService::removeForm(QString formId)
{
    co_await _requireAdmin();
    const FormsChange change = [formId](QList<models::ClinicForm> forms) {
        forms.removeIf([&formId](const models::ClinicForm& f) { return f.id == formId; });
        return forms;
    };
    co_await _persistForms(change);
}

} // namespace services
