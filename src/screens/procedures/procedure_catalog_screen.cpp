/*
 * Shows the procedure catalog as a list of cards and lets the user add, edit, hide or show
 * entries. load() reads the entries and the currency into m_entries and m_basedOn, and the model
 * receives a copy for drawing. A change is made in m_entries first, then persist() shows it, saves
 * the whole list together with the list it was based on, and keeps it, rolls it back or reloads.
 * Model rows are used as indexes into m_entries, so the model has to be reset whenever that list
 * changes. Change notices that arrive during a save wait until it ends.
 */
#include "screens/procedures/procedure_catalog_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/value.h"
#include "screens/procedures/procedure_entry_dialog.h"
#include "screens/settings/settings_links.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/state_error.h"
#include "theme/app_theme.h"
#include "utils/money_format.h"
#include "utils/typed_number.h"
#include "utils/typed_text.h"
#include "widgets/back_bar.h"
#include "widgets/cover_widget.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"

#include <QAbstractListModel>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

using models::DentalProcedure;

namespace screens {

// The entries as cards: the name in the interface language, the default price, and at the end the button
// that hides or shows the entry; a hidden entry is drawn at half opacity.
class ProcedureCatalogModel : public QAbstractListModel {
public:
    enum Role { priceRole = Qt::UserRole + 1, activeRole };

    // The locale is kept by reference and asked for its strings on each data() call, so it must
    // outlive the model.
    ProcedureCatalogModel(const l10n::LocaleProvider& locale, QObject* parent)
        : QAbstractListModel(parent), m_locale(locale)
    {
    }

    // Replaces the whole list instead of working out which rows differ. The begin and end calls
    // make the view drop its old indexes, which might otherwise point past a shorter list.
    void reset(const QList<DentalProcedure>& entries, const QString& currency)
    {
        beginResetModel();
        m_entries = entries;
        m_currency = currency;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The list is flat: only the invisible root has rows, and an entry has no children.
        return parent.isValid() ? 0 : int(m_entries.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const DentalProcedure& p = m_entries.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return p.localizedName(m_locale.strings());
        case priceRole:
            return utils::formatCurrencyAmount(p.defaultPrice, m_currency);
        case activeRole:
            return p.active;
        case Qt::ToolTipRole:
            return p.active ? m_locale.strings().delete_() : m_locale.strings().reset();
        default:
            return {};
        }
    }

private:
    const l10n::LocaleProvider& m_locale;
    QList<DentalProcedure> m_entries;
    QString m_currency;
};

namespace {

// Painting and click handling both take their geometry from these values through cardRect() and
// toggleRect(), so what is drawn and what reacts stay in step.
constexpr int kCardHeight = 64;
constexpr int kRowGap = 8;
constexpr int kToggleWidth = 48;

// The gap between cards belongs to the row above it: a row 72 high gives a card of 64 with 8 left
// empty below.
QRect cardRect(const QRect& row)
{
    return row.adjusted(0, 0, 0, -kRowGap);
}

// The button sits at the end of the card in reading direction, 8 in from the edge. QRect::right()
// is the last pixel inside, hence the + 1: for a card at x 0 and 400 wide, inner runs from 8 to
// 391 and the button from 344 to 391, which is 48 wide. From right to left it runs from 8 to 55.
QRect toggleRect(const QRect& card, Qt::LayoutDirection direction)
{
    const QRect inner = card.adjusted(8, 0, -8, 0);
    return direction == Qt::RightToLeft ? QRect(inner.left(), inner.top(), kToggleWidth, inner.height())
                                        : QRect(inner.right() - kToggleWidth + 1, inner.top(), kToggleWidth,
                                                inner.height());
}

class CatalogCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The height is 64 + 8 = 72, from which cardRect() takes the gap off again.
        return {200, kCardHeight + kRowGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared with the rows drawn after this one, so the opacity, pen and font
        // set here must be undone by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool active = index.data(ProcedureCatalogModel::activeRole).toBool();
        painter->setOpacity(active ? 1.0 : 0.5);
        const QRect card = cardRect(option.rect);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharp
        // and stays within the card.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter->fillPath(path, AppColors::cardBackground);
        painter->setPen(option.state & QStyle::State_Selected ? AppColors::primary : AppColors::divider);
        painter->drawPath(path);

        const Qt::LayoutDirection direction = option.direction;
        const QRect toggle = toggleRect(card, direction);
        const QIcon icon = widgets::IconProvider::icon(active ? QStringLiteral("visibility_off")
                                                              : QStringLiteral("visibility"),
                                                       AppColors::onSurface, 22);
        icon.paint(painter, toggle.adjusted(12, 0, -12, 0));

        // The text takes what the button leaves free, with 8 between them. For a card 400 wide
        // read from left to right, it runs from 16 to 336, as the button starts at 344.
        QRect text = card.adjusted(16, 10, -16, -10);
        if (direction == Qt::RightToLeft)
            text.setLeft(toggle.right() + 8);
        else
            text.setRight(toggle.left() - 8);
        const Qt::Alignment side = Qt::AlignVCenter | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        painter->setFont(titleFont);
        painter->setPen(AppColors::onSurface);
        const QFontMetrics titleMetrics(titleFont);
        // A card 64 high leaves 44 for text: the name gets 44 / 2 + 2 = 24 and the price the other
        // 20.
        const QRect titleRect(text.left(), text.top(), text.width(), text.height() / 2 + 2);
        painter->drawText(titleRect, side,
                          titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
        QFont priceFont = option.font;
        priceFont.setPixelSize(13);
        painter->setFont(priceFont);
        painter->setPen(AppColors::mutedText);
        const QRect priceRect(text.left(), titleRect.bottom(), text.width(), text.height() - titleRect.height());
        painter->drawText(priceRect, side, index.data(ProcedureCatalogModel::priceRole).toString());
        painter->restore();
    }
};

// Clicks on the list: the hide/show button at the end of a card, or the card itself to edit it.
class CardClicks : public QObject {
public:
    // The view is the parent and deletes this object, so the caller need not keep it. The filter
    // goes on the viewport because that is the widget which receives the mouse events of a scroll
    // area.
    CardClicks(QListView* view, std::function<void(int)> toggle, std::function<void(int)> edit)
        : QObject(view), m_view(view), m_toggle(std::move(toggle)), m_edit(std::move(edit))
    {
        view->viewport()->installEventFilter(this);
    }

protected:
    // Acts on the release of the left button and returns true to consume it; other events go on to
    // the view. A release in the gap below a card, on empty space or on a disabled list does
    // nothing.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
        if (!index.isValid() || !m_view->isEnabled())
            return false;
        const QRect card = cardRect(m_view->visualRect(index));
        if (!card.contains(mouse->position().toPoint()))
            return false;
        if (toggleRect(card, m_view->layoutDirection()).contains(mouse->position().toPoint()))
            m_toggle(index.row());
        else
            m_edit(index.row());
        return true;
    }

private:
    QListView* m_view;
    std::function<void(int)> m_toggle;
    std::function<void(int)> m_edit;
};

// Hidden entries count too, so their codes also remain taken when a new one is chosen.
QSet<QString> codesOf(const QList<DentalProcedure>& entries)
{
    QSet<QString> codes;
    for (const DentalProcedure& p : entries)
        codes.insert(p.code);
    return codes;
}

} // namespace

ProcedureCatalogScreen::ProcedureCatalogScreen(models::AppUser user, const l10n::LocaleProvider& locale,
                                               cloud::Database database, QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_service(database), m_database(database)
{
    setObjectName(QStringLiteral("procedureCatalogScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    const l10n::AppStrings& s = locale.strings();
    setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* back = new widgets::BackBar(s.backTo(s.settings()), s.direction(), this);
    connect(back, &widgets::BackBar::back, this, &ProcedureCatalogScreen::closeRequested);
    top->addWidget(back);
    auto* title = new QLabel(s.procedureCatalog(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    top->addWidget(title, 1);
    m_spinner = new widgets::ProgressRing(this, 16);
    m_spinner->hide();
    top->addWidget(m_spinner);
    column->addLayout(top);

    // The order of the pages matters: showState() picks loading by index 0 and failure by index 1.
    // The empty text and the list are picked by widget.
    m_body = new QStackedWidget(this);
    auto* loadingPage = new QWidget(m_body);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addWidget(new widgets::ProgressRing(loadingPage, 32), 0, Qt::AlignCenter);
    m_body->addWidget(loadingPage);
    auto* failed = new widgets::LoadFailedView(s, m_body);
    connect(failed, &widgets::LoadFailedView::retryRequested, this, [this] { load(); });
    m_body->addWidget(failed);
    m_empty = new QLabel(s.noProcedures(), m_body);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(
        AppColors::mutedText.name(QColor::HexArgb)));
    m_body->addWidget(m_empty);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("procedureCatalogList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // All rows have the same height, so the view may measure one and use that size for the rest.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setItemDelegate(new CatalogCardDelegate(m_list));
    m_model = new ProcedureCatalogModel(locale, this);
    m_list->setModel(m_model);
    new CardClicks(
        m_list, [this](int row) { toggleActive(row); }, [this](int row) { edit(row); });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_add = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 20),
                            s.addProcedure(), this);
    m_add->setObjectName(QStringLiteral("addProcedureButton"));
    // Row -1 matches no entry, which makes edit() open the dialog for a new one.
    connect(m_add, &QPushButton::clicked, this, [this] { edit(-1); });
    bottom->addWidget(m_add);
    column->addLayout(bottom);

    showState();
    load();
    // Entries added, renamed or repriced in any window or computer show without Refresh.
    auto* follower = new services::ChangeFollower(this);
    follower->follow(m_service.catalogChanges());
    // The reload is quiet, so a list already on screen stays there while the new one is read.
    connect(follower, &services::ChangeFollower::changed, this, [this] { load(true); });
}

ProcedureCatalogScreen::~ProcedureCatalogScreen() = default;

// Brings the widgets in line with m_state, m_saving and m_entries. It must be called after any of
// them changes, since nothing here updates by itself.
void ProcedureCatalogScreen::showState()
{
    if (m_state == State::loading)
        m_body->setCurrentIndex(0);
    else if (m_state == State::failed)
        m_body->setCurrentIndex(1);
    else
        m_body->setCurrentWidget(m_entries.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    m_spinner->setVisible(m_saving);
    m_add->setEnabled(mayChange());
    m_list->setEnabled(mayChange());
}

// A quiet load keeps a ready list visible while it reads; any other load shows the loading page
// first. A quiet load that fails still switches to the failure page.
QCoro::Task<void> ProcedureCatalogScreen::load(bool quiet)
{
    const QPointer<ProcedureCatalogScreen> self(this);
    // Reading now would replace m_entries in the middle of a save. The request is only noted, and
    // persist() repeats it when the save is done.
    if (quiet && m_saving) {
        m_changedWhileSaving = true;
        co_return;
    }
    if (!quiet || m_state != State::ready) {
        m_state = State::loading;
        showState();
    }
    // The services are held by the coroutine itself, so they stay valid if the screen is destroyed
    // during a read.
    const services::TreatmentService service = m_service;
    const services::PricingService pricing(m_database);
    try {
        // Both reads are requested before either is awaited, so the second request does not wait
        // for the first to finish.
        auto catalogRead = service.getCatalogForEditing();
        auto pricingRead = pricing.getPricing();
        const QList<DentalProcedure> entries = co_await std::move(catalogRead);
        const models::PricingSettings settings = co_await std::move(pricingRead);
        if (!self)
            co_return;
        m_entries = entries;
        // Remembers the list as it was read. The next save sends it along, which is how a change
        // made elsewhere in the meantime can be told.
        m_basedOn = entries;
        m_currency = settings.currency;
        m_state = State::ready;
    } catch (...) {
        const QString failure = services::failureText(std::current_exception());
        qDebug().noquote() << QStringLiteral("[procedureCatalog] load failed: ") + failure;
        if (!self)
            co_return;
        // Nothing read, nothing to save: a save now would write a fallback over the clinic's entries.
        m_state = State::failed;
    }
    m_model->reset(m_entries, m_currency);
    showState();
}

// The usual amount rule, except that an empty price field counts as 0 instead of being left to
// that rule.
utils::NumberRule ProcedureCatalogScreen::defaultPriceRule()
{
    utils::NumberRule rule = utils::amountRule();
    rule.whenEmpty = 0;
    return rule;
}

// Turns the typed fields into an entry, or gives nothing when the base name is blank or the price
// cannot be read. For example, the name " Crown " with an empty price becomes "Crown" at 0. The
// translated names are optional.
std::optional<DentalProcedure> ProcedureCatalogScreen::entryFrom(const std::optional<DentalProcedure>& existing,
                                                                 const QString& name, const QString& nameAr,
                                                                 const QString& nameCkb, const QString& nameKu,
                                                                 const QString& price, const QSet<QString>& takenCodes)
{
    const QString base = name.trimmed();
    const utils::TypedNumber typedPrice = utils::readTypedNumber(price, defaultPriceRule());
    if (base.isEmpty() || !typedPrice.ok())
        return std::nullopt;
    DentalProcedure entry;
    // An existing entry keeps its code even when renamed, because applyEntry() finds the entry to
    // replace by that code. Only a new entry gets a fresh one, chosen with the taken codes in
    // view.
    entry.code = existing ? existing->code : services::TreatmentService::newProcedureCode(base, takenCodes);
    entry.name = base;
    entry.nameAr = utils::trimmedOrNone(nameAr);
    entry.nameCkb = utils::trimmedOrNone(nameCkb);
    entry.nameKu = utils::trimmedOrNone(nameKu);
    entry.defaultPrice = typedPrice.value;
    // Editing a hidden entry leaves it hidden; a new one starts out visible.
    entry.active = existing ? existing->active : true;
    return entry;
}

// A row within the list edits that entry, and any other row adds a new one. The entry is copied,
// so the dialog does not depend on the list staying as it is.
void ProcedureCatalogScreen::edit(int row)
{
    if (!mayChange())
        return;
    std::optional<DentalProcedure> existing;
    if (row >= 0 && row < m_entries.size())
        existing = m_entries.at(row);
    const QPointer<ProcedureCatalogScreen> self(this);
    const std::optional<DentalProcedure> answer =
        ProcedureEntryDialog::ask(this, m_locale.strings(), existing, m_currency, codesOf(m_entries));
    // The screen may be gone by the time the dialog answers, so that is checked before a member is
    // used. An empty answer changes nothing.
    if (self && answer)
        applyEntry(*answer);
}

QCoro::Task<void> ProcedureCatalogScreen::applyEntry(DentalProcedure entry)
{
    // Asked again here because the state may have changed while the dialog was open.
    if (!mayChange())
        co_return;
    // The copy is taken before the change, so persist() can put it back if the save fails.
    const QList<DentalProcedure> previous = m_entries;
    // The entry is looked up by code and not by row, since a reload during the dialog may have
    // moved it. If no entry has the code, the new one goes to the end.
    auto same = std::find_if(m_entries.begin(), m_entries.end(),
                             [&entry](const DentalProcedure& p) { return p.code == entry.code; });
    if (same != m_entries.end())
        *same = entry;
    else
        m_entries.append(entry);
    co_await persist(previous);
}

// Hiding never removes an entry; it only flips the active flag, so a second click brings the entry
// back. The row is checked against the current list because it comes from the view.
QCoro::Task<void> ProcedureCatalogScreen::toggleActive(int row)
{
    if (!mayChange() || row < 0 || row >= m_entries.size())
        co_return;
    const QList<DentalProcedure> previous = m_entries;
    m_entries[row] = m_entries.at(row).copyWith(!m_entries.at(row).active);
    co_await persist(previous);
}

// Expects m_entries to hold the change already and previous to hold the list before it. The change
// shows at once, before the save has been confirmed.
QCoro::Task<void> ProcedureCatalogScreen::persist(QList<DentalProcedure> previous)
{
    const QPointer<ProcedureCatalogScreen> self(this);
    // Set before the first await, so that change notices arriving from here on are put off by
    // load().
    m_saving = true;
    m_model->reset(m_entries, m_currency);
    showState();
    const services::TreatmentService service = m_service;
    // The coroutine keeps its own copy of what it sends, and on success exactly that list becomes
    // the new base.
    const QList<DentalProcedure> entries = m_entries;
    const std::optional<QList<DentalProcedure>> basedOn = m_basedOn;
    // Stays empty when nothing is thrown. The handlers below reduce each kind of failure to one
    // text, which decides what happens after the save.
    QString refusal;
    try {
        co_await service.saveCatalog(entries, basedOn);
    } catch (const services::StateError& error) {
        refusal = error.message();
    } catch (const cloud::CloudError& error) {
        refusal = error.code();
    } catch (...) {
        refusal = services::failureText(std::current_exception());
    }
    if (!refusal.isEmpty())
        qDebug().noquote() << QStringLiteral("[procedureCatalog] save failed: ") + refusal;
    if (!self)
        co_return;
    m_saving = false;
    // Reads and clears the flag in one step, so a notice put off during this save is answered once
    // and not carried over to the next.
    const bool changedMeanwhile = std::exchange(m_changedWhileSaving, false);
    const l10n::AppStrings& s = m_locale.strings();
    if (refusal.isEmpty()) {
        // The saved list is now the base; with the old one, the next save would be compared
        // against a list that no longer stands.
        m_basedOn = entries;
    } else if (refusal == QStringLiteral("catalog_changed")) {
        // Another computer saved first: its list is what stands; this change is given up, never written over it.
        widgets::MessageBar::showInfo(this, s.catalogChangedReloaded());
        // This full reload replaces both m_entries and m_basedOn. It also covers any notice put
        // off during the save, so the code can return here.
        co_await load();
        co_return;
    } else {
        // Takes the change back, so the cards again show the list from before it. m_basedOn is
        // left alone because the failed save gave no new base.
        m_entries = previous;
        widgets::MessageBar::showError(this, refusal.contains(QStringLiteral("permission-denied")) ? s.noPermission()
                                                                                                  : s.somethingWentWrong());
    }
    m_model->reset(m_entries, m_currency);
    showState();
    if (changedMeanwhile)
        co_await load(true);
}

// Opens the catalog as a child of the given page, and does nothing without one. The user, locale
// and database are passed on to the screen, which keeps the locale by reference.
void openProcedureCatalog(QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale,
                          cloud::Database database)
{
    if (!over)
        return;
    auto* screen = new ProcedureCatalogScreen(user, locale, database, over);
    // Closing the screen deletes it. Reads and saves still being awaited then find their pointer
    // null and stop.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setAutoFillBackground(true);
    // A full page over the settings page: it follows that page's size until it is closed.
    widgets::keepCovering(screen, over);
    QObject::connect(screen, &ProcedureCatalogScreen::closeRequested, screen, &QWidget::close);
    screen->show();
    // Puts the screen above the page's other children, which would otherwise be able to cover it,
    // and then gives it the keyboard focus.
    screen->raise();
    screen->setFocus();
}

} // namespace screens
