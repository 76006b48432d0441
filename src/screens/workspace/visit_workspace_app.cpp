/*
 * Puts a VisitNoteScreen in place by one of three routes. For a named patient the loader reads
 * today's visit and its items behind a progress page, then either adds the screen to its stack or
 * shows the error with a retry button. Without a patient the screen is built directly. From a
 * patient record, openVisitWorkspace reuses the live screen or lays a new one over the record's
 * window, then suspends until the screen's closeScreen callback reports a result through a
 * ResultBox.
 */
#include "screens/workspace/visit_workspace_app.h"
#include "branding/app_colors.h"

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "platform/storage/preference_store.h"
#include "services/default_clinic_database.h"
#include "services/visits/visit_service.h"
#include "utils/clock.h"
#include "widgets/progress_ring.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace screens {

VisitWorkspaceLoader::VisitWorkspaceLoader(
    const l10n::AppStrings& strings, VisitWindowLaunch launch, VisitNoteHost host, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_launch(std::move(launch))
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("visitWorkspaceLoader"));
    setLayoutDirection(strings.direction());
    m_stack = new QStackedLayout(this);
    m_progress = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->addWidget(new widgets::ProgressRing(m_progress), 0, Qt::AlignCenter);
    m_failure = new QWidget(this);
    auto* failureColumn = new QVBoxLayout(m_failure);
    failureColumn->addStretch(1);
    m_error = new QLabel(m_failure);
    m_error->setObjectName(QStringLiteral("visitWindowError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_retry = new QPushButton(strings.retry(), m_failure);
    m_retry->setObjectName(QStringLiteral("visitWindowRetry"));
    failureColumn->addWidget(m_error);
    failureColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    m_stack->addWidget(m_progress);
    m_stack->addWidget(m_failure);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    // Comes last because load() runs at once up to its first suspension and already uses the stack
    // and the progress page.
    load();
}

// The constructor and the retry button start this without awaiting the task, so a failed read has
// to end on the error page rather than leave as an exception.
QCoro::Task<void> VisitWorkspaceLoader::load()
{
    // Ignores a start while a read is running and any start once the screen exists, so the loader
    // makes at most one screen.
    if (m_loading || m_screen)
        co_return;
    m_loading = true;
    m_stack->setCurrentWidget(m_progress);
    // The loader can be destroyed while a read is suspended. After the first read the code uses
    // only locals, which live in the coroutine's frame, and self is tested before any member is
    // touched again.
    QPointer<VisitWorkspaceLoader> self(this);
    std::optional<models::Visit> visit;
    QList<models::VisitItem> items;
    try {
        const services::VisitService visits(m_host.database ? *m_host.database : services::defaultClinicDatabase());
        const QString patientId = m_launch.patientId;
        const QDateTime now = utils::Clock::now();
        visit = co_await visits.getVisitForDay(patientId, now);
        if (visit) {
            const models::Visit stored = *visit;
            items = co_await visits.itemsFor(stored);
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Clearing the flag lets the retry button pass the guard at the top of load().
        self->m_loading = false;
        self->m_error->setText(self->m_strings.wsLoadVisitFailed() + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        self->m_stack->setCurrentWidget(self->m_failure);
        co_return;
    }
    if (!self)
        co_return;
    m_loading = false;
    VisitNoteInput input;
    input.doctorId = m_launch.doctorId;
    input.patientId = m_launch.patientId;
    input.patientName = m_launch.patientName;
    input.queueEntryId = m_launch.queueEntryId;
    // With no visit today the visit id, vital signs and items stay unset, while the patient and
    // the queue entry still come from the launch.
    if (visit) {
        input.visitId = visit->id;
        input.vitalSigns = visit->vitalSigns;
        input.existingItems = items;
    }
    m_screen = new VisitNoteScreen(m_strings, std::move(input), m_host, this);
    m_stack->addWidget(m_screen);
    m_stack->setCurrentWidget(m_screen);
}

QWidget* makeVisitWorkspaceApp(const l10n::AppStrings& strings, VisitWindowLaunch launch, VisitNoteHost host)
{
    // The empty workspace takes only the doctor's id from the launch; a queue entry given without
    // a patient is dropped. Neither widget gets a parent, so the caller owns the result.
    if (!launch.patientId.isEmpty())
        return new VisitWorkspaceLoader(strings, std::move(launch), std::move(host));
    VisitNoteInput input;
    input.doctorId = launch.doctorId;
    return new VisitNoteScreen(strings, std::move(input), std::move(host));
}

namespace {

// Keeps a page laid over its window's whole area.
class CoverWindow : public QObject {
public:
    // As a child of the page the filter is destroyed with it, and Qt then drops it from the
    // window. The page is sized here once because no resize event need follow.
    CoverWindow(QWidget* page, QWidget* window)
        : QObject(page)
        , m_page(page)
    {
        window->installEventFilter(this);
        page->setGeometry(window->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_page->setGeometry(static_cast<QWidget*>(watched)->rect());
        // False lets the window go on to handle its own resize.
        return false;
    }

private:
    QWidget* m_page;
};

// Shows a page that may lie under another page of its window: the routes holding it turn to it and each of
// its ancestors comes above its siblings (a record laid over the window, say).
void bringPageForward(QWidget* page)
{
    for (QWidget* w = page; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        // Raising alone would not reveal a page that its stacked layout keeps hidden, so the
        // layout is switched to it first.
        if (auto* routes = parent ? qobject_cast<QStackedLayout*>(parent->layout()) : nullptr;
            routes && routes->indexOf(w) >= 0)
            routes->setCurrentWidget(w);
        w->raise();
    }
    page->activateWindow();
}

// Carries the close result from the screen's callback to the suspended openVisitWorkspace; until
// finish() runs it reads as closed.
class ResultBox : public QObject {
    Q_OBJECT
public:
    VisitNoteResult result = VisitNoteResult::closed;
    void finish(VisitNoteResult how)
    {
        // Stored before the signal, since the coroutine woken by it reads the result.
        result = how;
        emit finished();
    }
signals:
    void finished();
};

} // namespace

QCoro::Task<VisitNoteResult> openVisitWorkspace(QWidget* parent, VisitWorkspaceRequest request)
{
    // One workspace per window, one tab per patient: a visit already open comes forward rather than twice.
    if (VisitNoteScreen* live = VisitNoteScreen::live()) {
        // The caller gets closed straight away here although the live workspace stays open; only a
        // newly made screen is waited for.
        live->openRequest(request);
        bringPageForward(live);
        co_return VisitNoteResult::closed;
    }
    if (!parent)
        co_return VisitNoteResult::closed;
    QWidget* window = parent->window();
    VisitNoteInput input;
    input.doctorId = request.doctorId;
    input.patientId = request.patientId;
    input.patientName = request.patientName;
    input.queueEntryId = request.queueEntryId;
    input.visitId = request.visitId;
    input.vitalSigns = request.vitalSigns;
    input.existingItems = request.items;
    auto box = std::make_shared<ResultBox>();
    QPointer<ResultBox> waiting(box.get());
    VisitNoteHost host;
    // The callback has to exist before the screen it closes, so it captures this slot, filled
    // right after construction. The QPointer in it turns null if the screen is destroyed some
    // other way.
    auto* holder = new QPointer<VisitNoteScreen>();
    host.closeScreen = [box, holder](VisitNoteResult result) {
        // The screen may be running its own code when it calls this, so its deletion is left to
        // the event loop.
        if (*holder)
            (*holder)->deleteLater();
        delete holder;
        box->finish(result);
    };
    // The interface language of this computer: the record hands over no catalogue of its own.
    const QString code = platform::PreferenceStore::instance()
                             .getString(QString::fromLatin1(l10n::LocaleProvider::kPreferenceKey))
                             .value_or(QString::fromLatin1(l10n::LocaleProvider::kDefaultCode));
    const l10n::AppStrings* strings = l10n::LocaleProvider::catalogueFor(code);
    // A stored code that has no catalogue falls back to the default language.
    if (!strings)
        strings = l10n::LocaleProvider::catalogueFor(QString::fromLatin1(l10n::LocaleProvider::kDefaultCode));
    auto* screen = new VisitNoteScreen(*strings, std::move(input), std::move(host), window);
    *holder = screen;
    new CoverWindow(screen, window);
    screen->show();
    screen->raise();
    screen->setFocus();
    // The callback and this coroutine share ownership of the box, so it is still there to be read
    // after the screen lets go of it.
    co_await qCoro(box.get(), &ResultBox::finished);
    co_return box->result;
}

} // namespace screens

#include "visit_workspace_app.moc"
