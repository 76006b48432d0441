/*
 * Lets the user pick one procedure from a searchable list, hosted either in a bottom sheet or in a
 * centred dialog. QuickProcedurePicker is the content of both: each change of the search text runs
 * refilter(), which rebuilds m_shown and the list model together, and a click, an activation or
 * Enter runs choose(), which stores the procedure and emits picked(). The hosts connect picked()
 * to accept() and read chosen() from the picker. The row number is the only link between the list
 * and m_shown, so the two must keep the same order.
 */
#include "widgets/dialog_fit.h"
#include "widgets/teeth/procedure_picker.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "widgets/bottom_sheet.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"
#include "widgets/result_list_keys.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// Carries the ready-made price text beside the name, which uses the display role.
constexpr int kPriceRole = Qt::UserRole + 1;
constexpr double kSheetShare = 0.6;
constexpr int kDialogWidth = 520;

// One compact row: the name, and at its end the default price in the accent.
class ProcedurePickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Each row is 40 high whatever its font or text; only the width comes from the base class.
        // The view's uniform item sizes rely on this.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 40);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class does not paint here, so hover, selection and text are all drawn below.
        // The painter is shared with the other rows, hence the save and restore around the changes
        // of pen, brush and font.
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, AppColors::withOpacity(AppColors::primary, 0.06));
        if (option.state & QStyle::State_Selected) {
            // The row the arrows reached: a tint and a frame at full strength.
            p->fillRect(option.rect, AppColors::withOpacity(AppColors::primary, 0.12));
            p->setPen(QPen(AppColors::primary, 2));
            p->setBrush(Qt::NoBrush);
            // A pen 2 wide straddles its line by 1 on each side; pulling the rectangle in by 1
            // keeps the frame inside the row.
            p->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        }
        const QRect area = option.rect.adjusted(16, 0, -16, 0);
        const bool rtl = option.direction == Qt::RightToLeft;
        QFont bold = option.font;
        bold.setBold(true);
        const QString price = index.data(kPriceRole).toString();
        // Measured in bold because the price is drawn in bold; the 12 is the gap to the name. In a
        // row 488 wide the text area is 456, and a price 60 wide takes 72 of it, leaving 384 for
        // the name.
        const int priceWidth = QFontMetrics(bold).horizontalAdvance(price) + 12;
        p->setFont(bold);
        p->setPen(AppColors::primary);
        p->drawText(area, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), price);
        p->setFont(option.font);
        p->setPen(AppColors::onSurface);
        // The price's strip comes off the left end in a right-to-left row and off the right end
        // otherwise, so the two texts cannot overlap while the row has room for the price.
        const QRect nameArea = rtl ? area.adjusted(priceWidth, 0, 0, 0) : area.adjusted(0, 0, -priceWidth, 0);
        // A long name is the part that gives way: it is cut with an ellipsis, while the price is
        // drawn in full.
        const QString name
            = QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, nameArea.width());
        p->drawText(nameArea, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), name);
        p->restore();
    }
};

} // namespace

QuickProcedurePicker::QuickProcedurePicker(const l10n::AppStrings& strings, Options options, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_options(std::move(options))
    , m_search(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_model(new QStandardItemModel(this))
    , m_empty(new QLabel(strings.noProcedures(), this))
{
    setObjectName(QStringLiteral("quickProcedurePicker"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.procedures());

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    if (m_options.asDialog) {
        // The sheet brings its own grab bar; the dialog draws the same one.
        column->setContentsMargins(16, 8, 16, 16);
        auto* grab = new QFrame(this);
        grab->setFixedSize(40, 4);
        grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb)));
        column->addWidget(grab, 0, Qt::AlignHCenter);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
    }

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(strings.procedures(), this);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    header->addWidget(title, 1);
    // Only the dialog names what the procedure is for: the tooth word followed by its number, such
    // as 16, or the general label when no tooth was given.
    if (m_options.asDialog) {
        const QString target = m_options.tooth ? strings.tooth() + QLatin1Char(' ') + QString::number(*m_options.tooth)
                                               : strings.general();
        m_target = new QLabel(target, this);
        m_target->setObjectName(QStringLiteral("pickerTarget"));
        m_target->setStyleSheet(
            QStringLiteral("padding: 4px 10px; border-radius: 12px; background: %1; color: %2;")
                .arg(AppColors::withOpacity(AppColors::primary, 0.1).name(QColor::HexArgb), AppColors::primary.name()));
        header->addWidget(m_target);
    }
    column->addLayout(header);

    m_search->setObjectName(QStringLiteral("procedureSearch"));
    m_search->setPlaceholderText(strings.searchProcedure());
    m_search->addAction(
        IconProvider::icon(QStringLiteral("search"), AppColors::onSurface, 18), QLineEdit::LeadingPosition);
    column->addWidget(m_search);

    m_list->setObjectName(QStringLiteral("procedureList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProcedurePickerRowDelegate(m_list));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    m_empty->setObjectName(QStringLiteral("procedurePickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    // Has the same stretch as the list. refilter() shows just one of the two, so this text fills
    // the list's place when nothing matches.
    column->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    // One click is enough to pick. The activated signal below adds the view's own activation, such
    // as Enter while the list has the focus.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    // Down and Up walk the procedures while the typing stays in the search; Enter takes the one reached.
    attachResultListKeys(m_search, m_list, [this](int row) { choose(row); }, {});
    // Typing is what triggers the later runs; this first one fills the list with all procedures,
    // as the search is still empty.
    refilter();
}

// Keeps the procedures whose localized or stored name contains the query, in their given order, so
// a search works in either language. Case and outer spaces do not count: " Cro " becomes "cro" and
// finds "Crown". A blank query returns the whole list.
QList<models::DentalProcedure> QuickProcedurePicker::filtered(
    const QList<models::DentalProcedure>& procedures, const QString& query, const l10n::AppStrings& strings)
{
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty())
        return procedures;
    QList<models::DentalProcedure> kept;
    for (const models::DentalProcedure& p : procedures) {
        if (p.localizedName(strings).toLower().contains(wanted) || p.name.toLower().contains(wanted))
            kept << p;
    }
    return kept;
}

// Takes 70% of the height left above the keyboard, held between 180 and 540. With no keyboard, a
// window 700 high gives 490, one of 800 would give 560 and is cut to 540, and one of 200 would
// give 140 and is raised to 180.
int QuickProcedurePicker::dialogHeight(int windowHeight, int keyboard)
{
    return int(std::round(std::clamp(0.7 * (windowHeight - keyboard), 180.0, 540.0)));
}

QString QuickProcedurePicker::targetText() const
{
    // The label is made for the dialog alone, so the sheet's picker reports an empty text.
    return m_target ? m_target->text() : QString();
}

void QuickProcedurePicker::refilter()
{
    // Replaced together with the model rows below, one row for each entry and in the same order,
    // because choose() looks a row up in m_shown.
    m_shown = filtered(m_options.procedures, m_search->text(), m_strings);
    m_model->clear();
    // as_const keeps the loop from detaching the list, which may still share its data with
    // m_options.procedures.
    for (const models::DentalProcedure& p : std::as_const(m_shown)) {
        auto* item = new QStandardItem(p.localizedName(m_strings));
        // A procedure without a default price shows a dash, not "0".
        QString price = QStringLiteral("—");
        if (p.defaultPrice > 0)
            price = utils::formatCurrencyAmount(p.defaultPrice, m_options.currency);
        item->setData(price, kPriceRole);
        m_model->appendRow(item);
    }
    m_list->setVisible(!m_shown.isEmpty());
    m_empty->setVisible(m_shown.isEmpty());
}

void QuickProcedurePicker::choose(int row)
{
    // An invalid model index has row -1, and a row beyond the filtered list has no procedure; both
    // are ignored and the picker stays open.
    if (row < 0 || row >= m_shown.size())
        return;
    // Stored before the signal, since picked() makes the host accept and the answer is then read
    // from chosen().
    m_chosen = m_shown.at(row);
    emit picked();
}

void QuickProcedurePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on showing, so the user can type at once each time the picker appears.
    m_search->setFocus();
}

std::optional<models::DentalProcedure> showQuickProcedureSheet(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency)
{
    auto* sheet = new BottomSheet(context, kSheetShare);
    sheet->setObjectName(QStringLiteral("quickProcedureSheet"));
    sheet->setLayoutDirection(strings.direction());
    sheet->setWindowTitle(strings.procedures());
    sheet->setFillsShare(true);
    // Filled by position, so the order must match the fields of Options. The last two say that
    // there is no tooth and that this is not the dialog form, which leaves out the grab bar and
    // the target label.
    QuickProcedurePicker::Options options { procedures, currency, std::nullopt, false };
    auto* picker = new QuickProcedurePicker(strings, std::move(options), sheet);
    sheet->body()->addWidget(picker, 1);
    QObject::connect(picker, &QuickProcedurePicker::picked, sheet, &QDialog::accept);
    // The picker is a child of the sheet, so this callback is valid only while the sheet still
    // exists.
    return execOwnedDialog(sheet, [picker](BottomSheet*) { return picker->chosen(); });
}

// Builds, sizes and places the dialog without running it. The context becomes its parent; with a
// null context the caller has to see to its deletion.
QDialog* makeQuickProcedureDialog(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency, std::optional<int> tooth)
{
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("quickProcedureDialog"));
    dialog->setLayoutDirection(strings.direction());
    dialog->setWindowTitle(strings.procedures());
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    QuickProcedurePicker::Options options { procedures, currency, tooth, true };
    auto* picker = new QuickProcedurePicker(strings, std::move(options), dialog);
    column->addWidget(picker);
    QObject::connect(picker, &QuickProcedurePicker::picked, dialog, &QDialog::accept);
    const QWidget* window = context ? context->window() : nullptr;
    const QScreen* screen = QApplication::primaryScreen();
    // Falls back from the context's window to the primary screen, and to a fixed area when there
    // is no screen either.
    const QRect area = window ? window->geometry() : (screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800));
    const QSize size(std::min(kDialogWidth, area.width()), QuickProcedurePicker::dialogHeight(area.height()));
    dialog->resize(size);
    // The area and a top-level dialog's position are both in screen coordinates, so no mapping is
    // needed. A window 1000 by 700 at (100, 50) gives a dialog of 520 by 490 placed at (339, 154).
    dialog->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    setDialogMinimumWidth(dialog, 380); // shrunk by hand, a procedure's name and price stay whole
    return dialog;
}

std::optional<models::DentalProcedure> showQuickProcedureDialog(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency, std::optional<int> tooth)
{
    QDialog* dialog = makeQuickProcedureDialog(context, strings, procedures, currency, tooth);
    // Found by type, which relies on makeQuickProcedureDialog() putting a single picker inside the
    // dialog.
    auto* picker = dialog->findChild<QuickProcedurePicker*>();
    return execOwnedDialog(dialog, [picker](QDialog*) { return picker->chosen(); });
}

} // namespace widgets
