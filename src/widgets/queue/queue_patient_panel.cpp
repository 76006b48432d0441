/*
 * Shows one patient's charges and totals above a searchable price list, in a side panel that folds
 * to a narrow rail. The owner hands over data and callbacks through setInputs; clicks only call
 * those callbacks, so a change shows once the owner gives new inputs. The rail or the patient's
 * part is then made anew by rebuild, while the search field and the price list widget stay and
 * only the rows are refilled. After filling, fitTop shares the height between the two halves, and
 * keyboard focus returns to a matching control. Rows of the price list are tied to m_shown by
 * index, so both must change together.
 */
#include "widgets/queue/queue_patient_panel.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/desk/desk_event_watch.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"
#include "widgets/tab_order.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace widgets {

namespace patient_panel_detail {

// Red marks money still owed and the remove button; green marks what is paid, the total and the
// Collect button.
const QColor kPanelRed = AppColors::errorInk;
const QColor kPanelGreen = AppColors::successInk;

// Empties a layout so that it can be filled again; the layout itself stays.
void clearLayout(QLayout* layout)
{
    // takeAt hands the item over to this loop, and the next one moves to index 0, so asking for 0
    // each time reaches the end without skipping.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            desk::retireWidget(w);
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // Deleting a widget's item leaves the widget alone, which is why it is retired separately
        // above. A nested layout is its own item, so this deletes it, after the recursive call has
        // emptied it. A spacer needs nothing more than this.
        delete item;
    }
}

// The controls the keys reach in a part of the panel, in Tab order as made.
QList<QWidget*> stopsIn(QLayout* layout)
{
    // The result follows the layout's order, then the child order inside each widget. rebuild
    // stores a place in this list and looks it up in the list made after refilling, so both must
    // be built by the same walk.
    QList<QWidget*> stops;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            stops.append(stopsIn(inner));
            continue;
        }
        QWidget* w = item->widget();
        if (!w)
            continue;
        // The layout holds only the outer widgets, such as the header or a scroll area; the
        // buttons sit deeper, so the descendants are searched as well.
        QList<QWidget*> tree { w };
        tree.append(w->findChildren<QWidget*>());
        // A control just made is shown by its layout later: only one hidden on purpose is left out.
        for (QWidget* each : std::as_const(tree)) {
            const bool hidden = each->isHidden() && each->testAttribute(Qt::WA_WState_ExplicitShowHide);
            // The Tab bit is tested rather than the whole policy: StrongFocus contains it and
            // counts, ClickFocus does not. Disabled controls are left out as they cannot take the
            // focus.
            if ((each->focusPolicy() & Qt::TabFocus) && each->isEnabled() && !hidden)
                stops.append(each);
        }
    }
    return stops;
}

// The patient's name written upwards along the rail.
class RailName : public QWidget {
public:
    explicit RailName(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
    {
        // Expanding upwards, together with the stretch given in fillRail, lets the name use the
        // height left under the rail's button.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font();
        f.setBold(true);
        f = widgets::scaledFont(f, 0.9);
        p.setFont(f);
        p.setPen(AppColors::onSurface);
        // The origin goes to the middle of the bottom edge, and after the turn x runs up the
        // widget. For a widget 40 wide and 200 high the box is (8, -20, 184, 40): the text starts
        // 8 pixels above the bottom, is centred across the width, and is cut with an ellipsis at
        // 184 pixels, 8 short of the top.
        p.translate(width() / 2.0, height());
        p.rotate(-90);
        const QRect box(8, -width() / 2, height() - 16, width());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_text, Qt::ElideRight, box.width()));
    }

private:
    QString m_text;
};

// Adds one line with the label at the start and the amount at the end. The amount's label is
// returned so that the caller can name it; the widgets belong to parent and the row to into.
QLabel* totalLine(QVBoxLayout* into, QWidget* parent, const QString& label, const QString& amount,
                  const QString& amountStyle)
{
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(label, parent);
    l->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6); font-size: 12px;"));
    auto* a = new QLabel(amount, parent);
    a->setStyleSheet(amountStyle);
    row->addWidget(l);
    row->addStretch(1);
    row->addWidget(a);
    into->addLayout(row);
    return a;
}

// The patient's part asks for the height its words take (a hint under the heading), so that the panel gives it
// that much before the price list's share; it still scrolls where the panel is shorter. None asked: the usual.
class TopPane : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void ask(int height)
    {
        // fitTop runs again on layout events, so an unchanged height must stop here; otherwise
        // each pass would ask for another layout.
        if (m_asked == height)
            return;
        m_asked = height;
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const QSize usual = QScrollArea::sizeHint();
        // Only the height is replaced. The width stays the scroll area's own, as the panel's width
        // is fixed elsewhere.
        return m_asked > 0 ? QSize(usual.width(), m_asked) : usual;
    }

private:
    // Zero means that no height is asked for.
    int m_asked = 0;
};

} // namespace patient_panel_detail

namespace ppd = patient_panel_detail;

namespace {
constexpr int kTopShare = 5; // of 11, beside the price list's 6
}

// Builds the parts that last as long as the panel: the rail, the scrolling patient's part, the
// search field and the price list. What depends on the inputs is left to rebuild.
QueuePatientPanel::QueuePatientPanel(const l10n::AppStrings& strings, QWidget* parent)
    : QFrame(parent), m_strings(&strings), m_rail(new QWidget(this)), m_expanded(new QWidget(this))
{
    setObjectName(QStringLiteral("queuePatientPanel"));
    setStyleSheet(QStringLiteral("#queuePatientPanel { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    // The rail and the expanded part share one layout, and rebuild shows just one of them at a
    // time.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_rail);
    outer->addWidget(m_expanded);

    m_railLayout = new QVBoxLayout(m_rail);
    m_railLayout->setContentsMargins(4, 8, 4, 8);

    auto* column = new QVBoxLayout(m_expanded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The patient, the charges and the totals scroll together when the window is too short for them (the
    // panel opened over a narrow desk), rather than squeezing the totals band and its Collect button.
    auto* topScroll = m_topScroll = new ppd::TopPane(m_expanded);
    topScroll->setObjectName(QStringLiteral("panelTopScroll"));
    topScroll->setFrameShape(QFrame::NoFrame);
    topScroll->setWidgetResizable(true);
    topScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pane, its viewport and its content paint no ground of their own, so the panel's card
    // colour shows through.
    topScroll->viewport()->setAutoFillBackground(false);
    topScroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* top = new QWidget(topScroll);
    top->setAutoFillBackground(false);
    m_topLayout = new QVBoxLayout(top);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    m_topLayout->setSpacing(0);
    topScroll->setWidget(top);
    column->addWidget(topScroll, kTopShare);
    m_priceLabel = sectionLabel(strings.queuePriceList());
    column->addWidget(m_priceLabel);
    m_search = new QLineEdit(m_expanded);
    m_search->setObjectName(QStringLiteral("procedureSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(IconProvider::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: %1; padding: 6px; }")
                                .arg(AppColors::inputFill.name()));
    // Typing refills the price list alone. The patient's part is not touched, so its controls and
    // scroll position survive a search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query = text;
        rebuildPriceList();
    });
    column->addWidget(m_search);
    m_priceList = new QListWidget(m_expanded);
    m_priceList->setObjectName(QStringLiteral("procedurePriceList"));
    m_priceList->setFrameShape(QFrame::NoFrame);
    m_priceList->setWordWrap(true);
    // The clicked row is an index into m_shown. When nothing matches, the list still has one row
    // with a message but m_shown is empty, so the range test makes a click on it do nothing.
    connect(m_priceList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_priceList->row(item);
        if (m_in.onAdd && row >= 0 && row < m_shown.size())
            m_in.onAdd(m_shown.at(row));
    });
    column->addWidget(m_priceList, 6);
    new desk::DeskEventWatch(m_expanded, [this] { fitTop(); });
    // The patient's content can change height without the panel being resized, for example when
    // its words wrap differently, so its own layout requests also lead to a new fit.
    new desk::DeskEventWatch(top, [this] { fitTop(); }, QEvent::LayoutRequest);
    // Comes last because it writes into the search field and the price label and then runs the
    // first rebuild, which needs every part made above.
    setStrings(strings);
}

void QueuePatientPanel::fitTop()
{
    // The share the patient's part had cut the hint's last line at the largest text size, and its pane scrolled
    // only for it. A list of charges scrolls on its own and keeps the usual share.
    QWidget* top = m_topScroll->widget();
    // Zero keeps the usual 5 to 6 split; any other value is the exact height for the patient's
    // part.
    int need = 0;
    // fillTop makes an inner scroll area only when there are charges to list, so its presence
    // tells the two cases apart.
    if (!top->findChild<QScrollArea*>()) {
        const int width = m_topScroll->viewport()->width();
        // Wrapped words are taller in a narrow pane, so the height is taken at the viewport's real
        // width where the layout supports it.
        need = top->hasHeightForWidth() ? top->heightForWidth(width) : top->sizeHint().height();
    }
    m_topScroll->ask(need);
    // Asked, it takes what it asks and no share of the rest: the price list below takes what is left, down to
    // a few rows, whatever it would like itself.
    if (auto* column = qobject_cast<QVBoxLayout*>(m_expanded->layout()))
        column->setStretchFactor(m_topScroll, need > 0 ? 0 : kTopShare);
    QSizePolicy listPolicy = m_priceList->sizePolicy();
    listPolicy.setVerticalPolicy(need > 0 ? QSizePolicy::Ignored : QSizePolicy::Expanding);
    if (listPolicy != m_priceList->sizePolicy())
        m_priceList->setSizePolicy(listPolicy);
    // Three rows stay visible however tall the patient's part is: a first row of 40 pixels gives a
    // minimum of 120. With no row to measure, two lines of text stand for one, as each entry has a
    // name and a price below it.
    const int row = m_priceList->count() > 0 ? m_priceList->sizeHintForRow(0) : 2 * fontMetrics().lineSpacing();
    m_priceList->setMinimumHeight(need > 0 ? 3 * row : 0);
}

// Changes the language in place; the typed search is kept. Only a pointer is stored, so the
// strings must outlive the panel or be replaced by another call.
void QueuePatientPanel::setStrings(const l10n::AppStrings& strings)
{
    m_strings = &strings;
    // Set before rebuild, because fillTop reads the layout direction when it makes the collapse
    // arrow.
    setLayoutDirection(strings.direction());
    m_search->setPlaceholderText(strings.searchProcedure());
    // The price list's heading is not made again by rebuild, so its text is replaced here, in
    // capitals as sectionLabel writes it.
    if (auto* label = m_priceLabel->findChild<QLabel*>())
        label->setText(strings.queuePriceList().toUpper());
    rebuild();
}

void QueuePatientPanel::setInputs(Inputs inputs)
{
    // The new inputs replace the old ones whole, callbacks included; a callback left empty
    // switches its action off.
    m_in = std::move(inputs);
    rebuild();
}

// Adds up what was billed, whether paid or not; an empty list gives 0.
double QueuePatientPanel::chargedTotal(const QList<models::Treatment>& charged)
{
    double sum = 0;
    for (const models::Treatment& t : charged)
        sum += t.netPrice();
    return sum;
}

// Adds up what is still unpaid. For two procedures of 100 and 50 net, with 30 and 50 outstanding,
// this gives 80 where chargedTotal gives 150.
double QueuePatientPanel::outstandingTotal(const QList<models::Treatment>& procedures)
{
    double sum = 0;
    for (const models::Treatment& t : procedures)
        sum += t.outstanding();
    return sum;
}

// Picks the active procedures whose localized name, plain name or code contains the query, in
// catalog order.
QList<models::DentalProcedure> QueuePatientPanel::matches(const QList<models::DentalProcedure>& catalog,
                                                         const QString& query, const QString& localeCode)
{
    // Spaces around the query and its case do not count, so " FIL " finds "Filling". A query of
    // spaces alone becomes empty and keeps every active procedure.
    const QString q = query.trimmed().toLower();
    QList<models::DentalProcedure> kept;
    for (const models::DentalProcedure& p : catalog) {
        if (!p.active)
            continue;
        if (q.isEmpty() || p.localizedName(localeCode).toLower().contains(q) || p.name.toLower().contains(q)
            || p.code.toLower().contains(q))
            kept.append(p);
    }
    return kept;
}

QWidget* QueuePatientPanel::sectionLabel(const QString& text)
{
    // The panel is only the first parent; the layout that the band is added to moves it under its
    // own widget.
    auto* band = new QFrame(this);
    band->setStyleSheet(QStringLiteral("QFrame { background: rgba(0,0,0,0.03); border-top: 1px solid %1; "
                                       "border-bottom: 1px solid %1; }")
                            .arg(AppColors::divider.name()));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 6, 12, 6);
    auto* label = new QLabel(text.toUpper(), band);
    // QLabel is itself a QFrame, so the band's style would reach it too; without its own border
    // and background the text would get a second pair of lines.
    label->setStyleSheet(QStringLiteral("border: none; background: transparent; font-size: 11px; font-weight: 800; "
                                        "letter-spacing: 1px; color: rgba(0,0,0,0.55);"));
    row->addWidget(label);
    return band;
}

void QueuePatientPanel::rebuild()
{
    // A person at the keys keeps their place when the patient's part is made again (a procedure added, repriced
    // or removed, the panel folded): the same control of the same procedure, else the control now standing in
    // its place. The window's focus is read, as a price dialog may be open over the panel.
    QString heldName;
    // The name tells the price button from the remove button in a row, and the id tells the rows
    // apart.
    QString heldProcedure;
    qsizetype heldPlace = -1;
    if (QWidget* focused = window()->focusWidget()) {
        // m_in may already hold the new folded state, so the part that was in use is told by what
        // is visible now. This has to be read before the old controls are retired below.
        const QList<QWidget*> stops = ppd::stopsIn(m_rail->isVisible() ? m_railLayout : m_topLayout);
        heldPlace = stops.indexOf(focused);
        heldName = focused->objectName();
        heldProcedure = focused->property("procedureId").toString();
    }
    setFixedWidth(m_in.collapsed ? kRailWidth : kExpandedWidth);
    m_rail->setVisible(m_in.collapsed);
    m_expanded->setVisible(!m_in.collapsed);
    if (m_in.collapsed)
        fillRail();
    else
        fillTop();
    // Goes before fitTop, which measures the first row of the price list.
    rebuildPriceList();
    fitTop();
    // The patient's part is made again above the price list, which stays: Tab goes down the panel.
    orderTabStops({ m_rail, m_topLayout->parentWidget(), m_search, m_priceList });
    // The focus was outside the part made again, for example in the search field, and needs no
    // help.
    if (heldPlace < 0)
        return;
    const QList<QWidget*> stops = ppd::stopsIn(m_in.collapsed ? m_railLayout : m_topLayout);
    if (stops.isEmpty())
        return;
    // Controls without a procedure all have an empty id, so they are never matched here and go by
    // their place.
    const auto same = std::find_if(stops.cbegin(), stops.cend(), [&](const QWidget* w) {
        return !heldProcedure.isEmpty() && w->objectName() == heldName
            && w->property("procedureId").toString() == heldProcedure;
    });
    // Each changeable charge gives two stops, price then remove. When the first of two such
    // charges is removed by its button, the second one's remove button moves into that place and
    // gets the focus. If the list became shorter than the place, its last control is taken: place
    // 6 among 5 stops becomes 4.
    QWidget* again = same != stops.cend() ? *same : stops.at(std::min(heldPlace, stops.size() - 1));
    again->setFocus(Qt::OtherFocusReason);
}

void QueuePatientPanel::fillRail()
{
    ppd::clearLayout(m_railLayout);
    auto* add = new QToolButton(m_rail);
    add->setObjectName(QStringLiteral("panelRailToggle"));
    add->setIcon(IconProvider::icon(QStringLiteral("add_circle"), AppColors::primary));
    add->setToolTip(m_strings->addProcedure());
    add->setAutoRaise(true);
    // Inside the rail, whatever the theme's minimum button size.
    add->setStyleSheet(QStringLiteral("QToolButton { min-width: 0; min-height: 0; padding: 2px; }"));
    add->setFixedSize(kRailWidth - 10, kRailWidth - 10);
    // The click does not fold or unfold anything by itself; the owner has to answer with inputs
    // whose collapsed value has changed.
    connect(add, &QToolButton::clicked, this, [this] {
        if (m_in.onToggle)
            m_in.onToggle();
    });
    m_railLayout->addWidget(add, 0, Qt::AlignHCenter);
    // Only the unpaid part of m_in.charged lights the dot; m_in.earlier is not looked at.
    if (outstandingTotal(m_in.charged) > 0) {
        auto* dot = new QLabel(m_rail);
        dot->setObjectName(QStringLiteral("panelRailDot"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(ppd::kPanelRed.name()));
        m_railLayout->addWidget(dot, 0, Qt::AlignHCenter);
    }
    // With no patient chosen the rail carries the word for procedures instead of a name.
    m_railLayout->addWidget(new ppd::RailName(m_in.patientName.value_or(m_strings->procedures()), m_rail), 1);
}

// Makes one line with the name, a tick, the price and a remove button. older only pales the name;
// the actions are the same for both kinds.
QWidget* QueuePatientPanel::chargeRow(const models::Treatment& procedure, bool older)
{
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 4, 8, 4);
    auto* name = new QLabel(procedure.procedureName, row);
    // A long procedure name wraps: the 300-pixel panel keeps its price and remove button in view, also at the
    // largest text size (the name gives up width first, the amount never).
    name->setWordWrap(true);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (older)
        name->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.7);"));
    line->addWidget(name, 1);
    // Any payment brings the tick, also a part of the price: 20 paid of 100 is enough.
    if (procedure.paidAmount > 0) {
        auto* check = new QLabel(row);
        check->setPixmap(IconProvider::icon(QStringLiteral("check_circle"), ppd::kPanelGreen, 16).pixmap(16, 16));
        line->addWidget(check);
    }
    // Without a canChange callback nothing may be changed: the price and the remove button are
    // both disabled, and the price loses its underline.
    const bool may = m_in.canChange && m_in.canChange(procedure);
    const QString price = m_in.formatMoney ? m_in.formatMoney(procedure.netPrice()) : QString::number(procedure.netPrice());
    auto* amount = new QPushButton(price, row);
    amount->setObjectName(QStringLiteral("chargePrice"));
    // rebuild finds the same button again by this id and the object name, so both must stay the
    // same from one filling to the next.
    amount->setProperty("procedureId", procedure.id);
    amount->setFlat(true);
    amount->setEnabled(may);
    // Its own ink on the panel's ground: the theme's button text is meant for a filled button, and on a flat one
    // it read pale on white.
    amount->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; font-weight: 700;"
                                         " border: none; padding: 0 4px; %2 }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(AppColors::primary.name(),
                                  may ? QStringLiteral("text-decoration: underline;") : QString(),
                                  AppColors::onSurface.name()));
    // The amount is never cut: the name beside it wraps instead.
    // Measured once its own bold, scaled font is in place (the style sheet gives it on polish).
    new desk::DeskEventWatch(
        amount,
        [amount] { amount->setMinimumWidth(amount->fontMetrics().horizontalAdvance(amount->text()) + 2 * 4 + 4); },
        QEvent::Polish);
    // The procedure is captured as a copy, since the list it came from is replaced by the next
    // setInputs.
    connect(amount, &QPushButton::clicked, this, [this, procedure] {
        if (m_in.onReprice)
            m_in.onReprice(procedure);
    });
    line->addWidget(amount);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("chargeRemove"));
    remove->setProperty("procedureId", procedure.id);
    remove->setIcon(IconProvider::icon(QStringLiteral("close"), ppd::kPanelRed, 16));
    remove->setToolTip(m_strings->delete_());
    remove->setAutoRaise(true);
    // The theme's touch-sized minimum would leave the name no room beside a large amount.
    remove->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 4px; }"));
    remove->setEnabled(may);
    connect(remove, &QToolButton::clicked, this, [this, procedure] {
        if (m_in.onRemove)
            m_in.onRemove(procedure);
    });
    line->addWidget(remove);
    return row;
}

// Fills the patient's part from top to bottom: header, charges, totals. With no patient chosen it
// ends after a hint, so no totals and no Collect button are made.
void QueuePatientPanel::fillTop()
{
    ppd::clearLayout(m_topLayout);
    const l10n::AppStrings& s = *m_strings;
    const bool selected = m_in.patientName.has_value();
    // Without a formatter the bare number is shown.
    const auto money = [this](double v) { return m_in.formatMoney ? m_in.formatMoney(v) : QString::number(v); };

    // Header
    auto* header = new QWidget(this);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 10, 4, 10);
    auto* person = new QLabel(header);
    person->setPixmap(IconProvider::icon(selected ? QStringLiteral("person") : QStringLiteral("person_outline"),
                                         selected ? AppColors::primary : QColor(0, 0, 0, 90), 24)
                          .pixmap(24, 24));
    hl->addWidget(person);
    auto* names = new QVBoxLayout;
    auto* name = new QLabel(selected ? *m_in.patientName : s.queueNoSelection(), header);
    name->setObjectName(QStringLiteral("panelPatientName"));
    name->setWordWrap(true); // a four-part name takes two lines rather than widening the panel
    name->setStyleSheet(selected
            ? QStringLiteral("font-weight: 700;")
            : QStringLiteral("font-weight: 700; color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    names->addWidget(name);
    if (selected && !m_in.patientNumber.isEmpty()) {
        auto* file = new QLabel(s.queueColFile() + QLatin1Char(' ') + m_in.patientNumber, header);
        file->setStyleSheet(
            QStringLiteral("font-size: 11px; color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        names->addWidget(file);
    }
    hl->addLayout(names, 1);
    auto* chevron = new QToolButton(header);
    chevron->setObjectName(QStringLiteral("panelCollapse"));
    chevron->setIcon(IconProvider::icon(QStringLiteral("chevron_right"), QColor(), 24, layoutDirection()));
    chevron->setToolTip(s.wsMinimizePanel());
    chevron->setAutoRaise(true);
    connect(chevron, &QToolButton::clicked, this, [this] {
        if (m_in.onToggle)
            m_in.onToggle();
    });
    hl->addWidget(chevron);
    m_topLayout->addWidget(header);

    // Charges
    m_topLayout->addWidget(sectionLabel(s.procedures()));
    const auto hint = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("panelHint"));
        l->setWordWrap(true);
        l->setContentsMargins(12, 10, 12, 10);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        return l;
    };
    if (!selected) {
        m_topLayout->addWidget(hint(s.queueNoSelectionHint()));
        // The stretch takes the spare height, so the hint stays right under its heading.
        m_topLayout->addStretch(1);
        return;
    }
    if (m_in.charged.isEmpty() && m_in.earlier.isEmpty()) {
        m_topLayout->addWidget(hint(s.queueNothingCharged()));
    } else {
        // The charges get a scroll area of their own, so a long list does not push the totals
        // away. fitTop looks for this type to choose the usual share, so another scroll area added
        // in this part would change the panel's heights.
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(scroll);
        auto* ll = new QVBoxLayout(list);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->setSpacing(0);
        // Reached when only earlier procedures are listed: the hint says that nothing is charged,
        // and the earlier ones follow below it.
        if (m_in.charged.isEmpty())
            ll->addWidget(hint(s.queueNothingCharged()));
        for (const models::Treatment& t : m_in.charged)
            ll->addWidget(chargeRow(t, false));
        if (!m_in.earlier.isEmpty()) {
            ll->addWidget(sectionLabel(s.queueEarlierUnpaid()));
            for (const models::Treatment& t : m_in.earlier)
                ll->addWidget(chargeRow(t, true));
        }
        ll->addStretch(1);
        scroll->setWidget(list);
        m_topLayout->addWidget(scroll, 1);
    }

    // Totals
    const double charged = chargedTotal(m_in.charged);
    const double earlier = outstandingTotal(m_in.earlier);
    const double remaining = outstandingTotal(m_in.charged) + earlier;
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("panelTotals"));
    band->setStyleSheet(QStringLiteral("#panelTotals { background: rgba(6,49,48,0.04); border-top: 1px solid %1; }")
                            .arg(AppColors::divider.name()));
    auto* tl = new QVBoxLayout(band);
    tl->setContentsMargins(12, 8, 12, 8);
    if (earlier > 0)
        ppd::totalLine(tl, band, s.queueEarlierUnpaid(), money(earlier), QStringLiteral("font-weight: 700;"));
    if (charged > 0 || earlier > 0) {
        auto* rule = new QFrame(band);
        rule->setFrameShape(QFrame::HLine);
        tl->addWidget(rule);
        ppd::totalLine(tl, band, s.total(), money(charged + earlier),
                       QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(ppd::kPanelGreen.name()));
    }
    // Does not depend on the charges, so a payment is shown even when there is nothing to total.
    if (m_in.paidToday > 0) {
        auto* row = new QHBoxLayout;
        auto* check = new QLabel(band);
        check->setPixmap(IconProvider::icon(QStringLiteral("check_circle"), ppd::kPanelGreen, 16).pixmap(16, 16));
        row->addWidget(check);
        row->addWidget(new QLabel(s.queueColPaid(), band));
        row->addStretch(1);
        auto* paid = new QPushButton(money(m_in.paidToday), band);
        paid->setObjectName(QStringLiteral("panelPaidToday"));
        paid->setFlat(true);
        // The amount can be pressed, and is underlined, only when the owner handles editing
        // payments.
        paid->setEnabled(bool(m_in.onEditPayments));
        paid->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; border: none; %2 }")
                                .arg(ppd::kPanelGreen.name(),
                                     m_in.onEditPayments ? QStringLiteral("text-decoration: underline;") : QString()));
        connect(paid, &QPushButton::clicked, this, [this] {
            if (m_in.onEditPayments)
                m_in.onEditPayments();
        });
        row->addWidget(paid);
        tl->addLayout(row);
    }
    // The balance appears under the same condition as the total, also when it has come down to 0;
    // it is then green instead of red.
    if (charged > 0 || earlier > 0) {
        QLabel* left = ppd::totalLine(tl, band, s.remainingBalance(), money(remaining),
                                      QStringLiteral("font-weight: 800; font-size: 18px; color: %1;")
                                          .arg((remaining > 0 ? ppd::kPanelRed : ppd::kPanelGreen).name()));
        left->setObjectName(QStringLiteral("panelRemaining"));
    }
    // The callback alone decides whether the button exists; the amount remaining is not
    // considered.
    if (m_in.onCollect) {
        auto* collect = new QPushButton(IconProvider::icon(QStringLiteral("payments"), Qt::white), s.collect(), band);
        collect->setObjectName(QStringLiteral("panelCollect"));
        collect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 8px; border-radius: 4px; }")
                                   .arg(ppd::kPanelGreen.name()));
        connect(collect, &QPushButton::clicked, this, [this] { m_in.onCollect(); });
        tl->addWidget(collect);
    }
    m_topLayout->addWidget(band);
}

void QueuePatientPanel::rebuildPriceList()
{
    // The list is hidden behind the rail, so the work is left until the panel opens: the rebuild
    // that unfolds it comes through here again.
    if (m_in.collapsed)
        return;
    // Must be set together with the rows, in the same order, as a click finds its procedure by row
    // number.
    m_shown = matches(m_in.catalog, m_query, m_strings->localeCode());
    m_priceList->clear();
    if (m_shown.isEmpty()) {
        // The offline message needs an empty catalog too. A search that finds nothing in a catalog
        // already at hand gets the ordinary message.
        const bool outOfReach = m_in.catalogOutOfReach && m_in.catalog.isEmpty();
        auto* none = new QListWidgetItem(outOfReach ? m_strings->notAvailableOffline() : m_strings->noData(), m_priceList);
        // The message row can be neither selected nor activated.
        none->setFlags(Qt::NoItemFlags);
        m_shown.clear();
        return;
    }
    for (const models::DentalProcedure& p : m_shown) {
        const QString price = m_in.formatMoney ? m_in.formatMoney(p.defaultPrice) : QString::number(p.defaultPrice);
        // Giving the list as parent appends the item, which keeps the rows in the order of
        // m_shown. The line break puts the price under the name.
        auto* item = new QListWidgetItem(p.localizedName(m_strings->localeCode()) + QStringLiteral("\n") + price, m_priceList);
        // Where nothing can be added the list is for reading only: no plus sign, and the rows are
        // enabled but cannot be selected.
        if (m_in.onAdd)
            item->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 16));
        else
            item->setFlags(Qt::ItemIsEnabled);
    }
}

} // namespace widgets
