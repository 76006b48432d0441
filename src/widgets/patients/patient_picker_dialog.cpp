/*
 * Shows a frameless sheet with a search field over a patient list and hands back the one patient
 * chosen. Typing goes to the controller, which fills the model behind the list and reports through
 * stateChanged; updateBody() then picks which of three stacked pages is visible: progress, empty
 * text or list. A click or a key in the search field ends in choose(), which either asks for more
 * rows or stores the patient and accepts the dialog. The sheet paints its own background and
 * outline.
 */
#include "widgets/patients/patient_picker_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/bottom_sheet.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/patients/patient_row_delegate.h"
#include "widgets/progress_ring.h"
#include "widgets/result_list_keys.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScroller>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace widgets {

namespace {

// Shared by keepRoundedTop() and the outline drawn in paintEvent(), so both work with the same
// curve.
constexpr int kPickerCornerRadius = 20;

} // namespace

PatientPickerDialog::PatientPickerDialog(const QString& title, const l10n::AppStrings& strings, QWidget* parent,
                                         services::PatientService service)
    : QDialog(parent), m_strings(strings),
      m_controller(new PatientListController(std::move(service), PatientListController::OnFailure::KeepRows,
                                             QStringLiteral("[patient_picker]"), this))
{
    setObjectName(QStringLiteral("patientPicker"));
    setWindowTitle(title);
    setLayoutDirection(strings.direction());
    setWindowFlag(Qt::FramelessWindowHint);
    keepRoundedTop(this, kPickerCornerRadius);

    auto* grab = new QFrame(this);
    grab->setFixedSize(40, 4);
    // HexArgb keeps the alpha value in the colour name; the default format would drop it and give
    // a solid bar.
    grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb)));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("patientPickerTitle"));
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("patientPickerSearch"));
    m_search->setPlaceholderText(strings.searchPatients());
    m_search->addAction(IconProvider::icon(QStringLiteral("search"), AppColors::withOpacity(AppColors::onSurface, 0.6), 20),
                        QLineEdit::LeadingPosition);
    // textEdited reports only what the user types, so setting the text from code starts no search.
    connect(m_search, &QLineEdit::textEdited, m_controller, &PatientListController::setQuery);

    m_progress = new QWidget(this);
    auto* progressGrid = new QGridLayout(m_progress);
    progressGrid->addWidget(new ProgressRing(m_progress, 32), 0, 0, Qt::AlignCenter);
    m_empty = new QLabel(strings.noPatients(), this);
    m_empty->setObjectName(QStringLiteral("patientPickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: %1;")
                               .arg(AppColors::mutedText.name(QColor::HexArgb)));
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("patientPickerList"));
    m_list->setModel(m_controller->model());
    // The view does not take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new PatientRowDelegate(PatientRowDelegate::Style::Dense, strings, m_list));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    // The last function answers true while the typed text still waits for its refresh or a read is
    // under way, when the rows may belong to an older query.
    attachResultListKeys(
        m_search, m_list, [this](int row) { choose(row); },
        [this] { return m_controller->isRefreshPending() || m_controller->isLoading(); });

    // The first widget added becomes the current one, so progress is the page until updateBody()
    // decides.
    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 12);
    column->setSpacing(12);
    column->addWidget(grab, 0, Qt::AlignHCenter);
    column->addWidget(titleLabel);
    column->addWidget(m_search);
    column->addLayout(m_body, 1);

    // Connected before start(), because refresh() emits stateChanged before its first wait. The
    // stack must exist by now too, since updateBody() uses it.
    connect(m_controller, &PatientListController::stateChanged, this, &PatientPickerDialog::updateBody);
    m_controller->start();
    updateBody();
}

std::optional<models::Patient> PatientPickerDialog::pick(QWidget* parent, const QString& title,
                                                         const l10n::AppStrings& strings)
{
    // The patient is read only after an accepted dialog; closing it any other way gives nullopt.
    return execOwnedDialog(
        new PatientPickerDialog(title, strings, parent), [](PatientPickerDialog* d) -> std::optional<models::Patient> {
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->chosen();
        });
}

bool PatientPickerDialog::showsEmptyText() const
{
    return m_body->currentWidget() == m_empty;
}

bool PatientPickerDialog::showsProgress() const
{
    return m_body->currentWidget() == m_progress;
}

void PatientPickerDialog::showEvent(QShowEvent* event)
{
    constexpr int kNarrowest = 360;
    // Placed on the first show only, so a later show keeps the size and position the user gave it.
    if (!m_sized) {
        m_sized = true;
        // A sheet over the lower part of the window: 70 % of its height, as wide as a phone-sized column.
        const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
        const QRect area = host ? host->geometry()
                                : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                     : QRect(0, 0, 1024, 768));
        // Leaves 24 pixels on each side within the limits 360 and 560: a window 1280 wide gives
        // 560, one of 500 gives 452, one of 380 gives 360.
        const int width = std::min(560, std::max(kNarrowest, area.width() - 48));
        setMinimumWidth(kNarrowest); // shrunk by hand, a row keeps its name and phone
        // A window 800 high gives 560; one of 400 would give 280 and is raised to 360.
        const int height = std::max(360, area.height() * 7 / 10);
        resize(width, height);
        // bottom() is top plus height minus 1, hence the + 1. For a window at 0, 0 of 1280 by 800
        // the sheet lands at 360, 240 and ends on the window's last row, 799.
        move(area.left() + (area.width() - width) / 2, area.bottom() - height + 1);
    }
    QDialog::showEvent(event);
    m_search->setFocus();
}

void PatientPickerDialog::paintEvent(QPaintEvent*)
{
    // The card with its curved top corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel outline lies fully inside the widget and is not cut
    // at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr qreal r = kPickerCornerRadius;
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + r);
    // The control point is the square corner itself, which bends the line from the left edge into
    // the top edge. The bottom corners stay square, as the sheet sits on the window's lower edge.
    path.quadTo(box.left(), box.top(), box.left() + r, box.top());
    path.lineTo(box.right() - r, box.top());
    path.quadTo(box.right(), box.top(), box.right(), box.top() + r);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    painter.fillPath(path, AppColors::cardBackground);
    painter.setPen(QPen(AppColors::divider, 1));
    painter.drawPath(path);
}

void PatientPickerDialog::choose(int row)
{
    PatientListModel* model = m_controller->model();
    // Comes before the range check, which would reject the more row. The dialog stays open, and a
    // repeated click during a running step asks for nothing new.
    if (model->isMoreRow(row)) {
        if (!m_controller->isLoadingMore())
            m_controller->requestMore();
        return;
    }
    if (row < 0 || row >= int(model->patients().size()))
        return;
    // A search still on its way is dropped with the picker.
    m_chosen = model->patientAt(row);
    // m_chosen is set before the signal and before accept(), so the choice can be read from either
    // point on.
    emit patientChosen(*m_chosen);
    accept();
}

void PatientPickerDialog::updateBody()
{
    // Loading is tested first, so the empty text never stands in for an answer still on its way.
    // More search results run a normal refresh and bring up the progress page; loading the next
    // browsed page leaves the list visible.
    if (m_controller->isLoading())
        m_body->setCurrentWidget(m_progress);
    else if (m_controller->model()->patients().isEmpty()) {
        // Set on each pass, because the reason for an empty list can differ from one answer to the
        // next.
        m_empty->setText(m_controller->answeredOffline() ? m_strings.notAvailableOffline() : m_strings.noPatients());
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list);
    }
}

} // namespace widgets
