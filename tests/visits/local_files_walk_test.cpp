#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/share/share_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/json_file_exchange.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

namespace {

// What one person typed in one clinic (account set), or the clinic's patient data (account empty).
struct Mark {
    QString text;
    QString projectId;
    QString uid;
};

int walkModeOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// An account's folder name: a digest of its id.
QString walkAccountName(const QString& uid)
{
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The places a mark may be found in: the clinic's own folder (an account's mark: that account's folder in
// it), the clinic's embedded database and its offline copies.
bool inItsPlace(const QString& relative, const Mark& mark)
{
    const QString clinic = QStringLiteral("support/clinics/") + mark.projectId + QLatin1Char('/');
    if (relative.startsWith(QStringLiteral("support/cloud/") + mark.projectId + QStringLiteral(".sqlite")))
        return true;
    if (relative.startsWith(QStringLiteral("support/offline/") + mark.projectId + QLatin1Char('/')))
        return true;
    if (mark.uid.isEmpty())
        return relative.startsWith(clinic);
    return relative.startsWith(clinic + QStringLiteral("accounts/") + walkAccountName(mark.uid) + QLatin1Char('/'));
}

// Every file under root holding a mark outside its place, or that others of the computer could read (the
// file, or a folder on the way to it).
QStringList misplaced(const QString& root, const QList<Mark>& marks)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QString relative = QDir(root).relativeFilePath(path);
        bool holdsMark = false;
        for (const Mark& mark : marks) {
            if (!bytes.contains(mark.text.toUtf8()))
                continue;
            holdsMark = true;
            if (!inItsPlace(relative, mark))
                found << relative + QStringLiteral(" holds ") + mark.text;
        }
        if (!holdsMark)
            continue;
        if (walkModeOf(path) != 0600)
            found << relative + QStringLiteral(" mode ") + QString::number(walkModeOf(path), 8);
        for (QDir dir = QFileInfo(path).dir(); dir.absolutePath().startsWith(QDir(root).absolutePath() + "/");
             dir.cdUp()) {
            if (walkModeOf(dir.absolutePath()) != 0700)
                found << QDir(root).relativeFilePath(dir.absolutePath()) + QStringLiteral(" mode ")
                        + QString::number(walkModeOf(dir.absolutePath()), 8);
        }
    }
    found.removeDuplicates();
    return found;
}

} // namespace

// A day of two clinics and two accounts each on one computer, in the windows' own services: afterwards
// nothing one person typed, and no patient's data, lies where another clinic or account keeps its files, or
// where another user of the computer could read it.
class LocalFilesWalkTest : public QObject {
    Q_OBJECT
    mode_t m_mask = 0;

private slots:
    void init() { m_mask = ::umask(022); }
    void cleanup() { ::umask(m_mask); }

    void aDayLeavesEachClinicsAndAccountsFilesInTheirOwnPlace()
    {
        QList<Mark> marks;
        int n = 0;
        for (const QString& clinic : { QStringLiteral("walk-medical"), QStringLiteral("walk-dental") }) {
            cloud::CloudApp::deleteAllApps();
            cloud::CloudApp& app = cloud::CloudApp::initializeApp(testing_support::clinicOptions(clinic));
            const QString projectId = app.options().projectId;
            const QString patient = QStringLiteral("patient-of-") + clinic;
            testing_support::waitFor(app.database().doc("patients/p1").set({ { "fullName", patient } }));
            marks << Mark { patient, projectId, QString() };
            for (const QString& role : { QStringLiteral("doctor"), QStringLiteral("admin") }) {
                const QString email = role + "@" + clinic + ".test";
                const QString uid = testing_support::addStaff(app, email, "secret-123", role);
                cloud::UserDirectory directory = app.directory();
                testing_support::waitFor(directory.signInWithEmailAndPassword(email, "secret-123"));

                // What this person types: learned lines, a save cut short, a dictionary backup, a shared PDF.
                const QString typed = QStringLiteral("typed-%1-%2").arg(clinic, role);
                const QString note = QStringLiteral("note-%1-%2").arg(clinic, role);
                marks << Mark { typed, projectId, uid } << Mark { note, projectId, uid };
                services::DictionaryService& dictionary = services::DictionaryService::instance();
                testing_support::waitFor(dictionary.learnLine("note", typed));
                services::PendingVisitSave save;
                save.patientId = QStringLiteral("p%1").arg(++n);
                save.doctorId = uid;
                save.collectorId = uid;
                models::VisitItem item;
                item.textContent = note;
                save.items << item;
                save.startedAt = QDateTime::currentDateTime();
                QVERIFY(services::PendingSaveService::instance().record(save));
                widgets::saveIntoFolder(
                    std::nullopt, QStringLiteral("orvane-dictionary-2026-03-09.json"), dictionary.toBackup().toUtf8());
                services::ShareDesktop desktop = services::ShareDesktop::system();
                desktop.offerFile = [](const QString&) { return true; };
                services::ShareService share(nullptr, desktop);
                testing_support::waitFor(share.sharePdfToWhatsApp(
                    ("%PDF " + patient + " " + note).toUtf8(), QStringLiteral("Visit summary")));

                testing_support::waitFor(directory.signOut());
            }
            // A form exported while nobody chose a folder is the clinic's.
            cloud::UserDirectory directory = app.directory();
            testing_support::waitFor(directory.signInWithEmailAndPassword("admin@" + clinic + ".test", "secret-123"));
            const QString form = QStringLiteral("form-of-") + clinic;
            marks << Mark { form, projectId, QString() };
            widgets::saveIntoFolder(std::nullopt, QStringLiteral("intake.json"), form.toUtf8());
            testing_support::waitFor(directory.signOut());
        }
        cloud::CloudApp::deleteAllApps();

        const QStringList wrong = misplaced(platform::AppFolders::overriddenRoot(), marks);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

ORVANE_TEST(LocalFilesWalkTest)
#include "local_files_walk_test.moc"
