#include "widgets/teeth/procedure_picker.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"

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

constexpr int kPriceRole = Qt::UserRole + 1;

// One compact row: the name, and at its end the default price in the accent.
class ProcedurePickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 40);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, AppColors::withOpacity(AppColors::primary, 0.06));
        const QRect area = option.rect.adjusted(16, 0, -16, 0);
        const bool rtl = option.direction == Qt::RightToLeft;
        QFont bold = option.font;
        bold.setBold(true);
        const QString price = index.data(kPriceRole).toString();
        const int priceWidth = QFontMetrics(bold).horizontalAdvance(price) + 12;
        p->setFont(bold);
        p->setPen(AppColors::primary);
        p->drawText(area, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), price);
        p->setFont(option.font);
        p->setPen(AppColors::onSurface);
        const QRect nameArea = rtl ? area.adjusted(priceWidth, 0, 0, 0) : area.adjusted(0, 0, -priceWidth, 0);
        const QString name
            = QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, nameArea.width());
        p->drawText(nameArea, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), name);
        p->restore();
    }
};

} // namespace

QuickProcedurePicker::QuickProcedurePicker(const l10n::AppStrings& strings, Options options, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_options(std::move(options))
    , m_search(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_model(new QStandardItemModel(this))
    , m_empty(new QLabel(strings.noProcedures(), this))
{
    setObjectName(m_options.asDialog ? QStringLiteral("quickProcedureDialog") : QStringLiteral("quickProcedureSheet"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.procedures());
    setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(objectName(), AppColors::cardBackground.name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);
    auto* grab = new QFrame(this);
    grab->setFixedSize(40, 4);
    grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb)));
    column->addWidget(grab, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(strings.procedures(), this);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    header->addWidget(title, 1);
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
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    m_empty->setObjectName(QStringLiteral("procedurePickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::withOpacity(AppColors::onSurface, 0.55).name(QColor::HexArgb)));
    column->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    refilter();
    m_search->setFocus();
}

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

int QuickProcedurePicker::dialogHeight(int windowHeight, int keyboard)
{
    return int(std::round(std::clamp(0.7 * (windowHeight - keyboard), 180.0, 540.0)));
}

QString QuickProcedurePicker::targetText() const
{
    return m_target ? m_target->text() : QString();
}

void QuickProcedurePicker::refilter()
{
    m_shown = filtered(m_options.procedures, m_search->text(), m_strings);
    m_model->clear();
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
    if (row < 0 || row >= m_shown.size())
        return;
    m_chosen = m_shown.at(row);
    accept();
}

void QuickProcedurePicker::place()
{
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = window
        ? window->geometry()
        : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800));
    if (m_options.asDialog) {
        const int width = std::min(520, area.width());
        const int height = dialogHeight(area.height());
        resize(width, height);
        move(area.center() - QPoint(width / 2, height / 2));
    } else {
        const int height = int(std::round(0.6 * area.height()));
        resize(area.width(), height);
        move(area.left(), area.bottom() - height + 1);
    }
}

void QuickProcedurePicker::showEvent(QShowEvent* event)
{
    place();
    QDialog::showEvent(event);
}

std::optional<models::DentalProcedure> showQuickProcedureSheet(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency)
{
    QuickProcedurePicker::Options options { procedures, currency, std::nullopt, false };
    return execOwnedDialog(new QuickProcedurePicker(strings, std::move(options), context),
        [](QuickProcedurePicker* picker) { return picker->chosen(); });
}

std::optional<models::DentalProcedure> showQuickProcedureDialog(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency, std::optional<int> tooth)
{
    QuickProcedurePicker::Options options { procedures, currency, tooth, true };
    return execOwnedDialog(new QuickProcedurePicker(strings, std::move(options), context),
        [](QuickProcedurePicker* picker) { return picker->chosen(); });
}

} // namespace widgets
