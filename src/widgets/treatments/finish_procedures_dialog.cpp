/*
 * Lists the given treatments and asks one question about all of them together. The constructor
 * turns each treatment into a line of text and a row in a scrolling list, and the two buttons
 * record a yes or a no in m_answer before closing. The dialog changes no treatment itself:
 * showFinishProceduresDialog() passes the answer back, and acting on it is left to the caller.
 */
#include "widgets/treatments/finish_procedures_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"
#include "widgets/owned_dialog.h"
#include "widgets/treatments/treatment_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

namespace {

// Width between the side margins; the constructor adds 24 on each side, making the dialog 508
// wide.
constexpr int kFinishContentWidth = 460;

// The hollow circle in front of each procedure.
class FinishProcedureMarker : public QWidget {
public:
    explicit FinishProcedureMarker(QWidget* parent) : QWidget(parent) { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::withOpacity(AppColors::onSurface, 0.4), 1.5));
        p.setBrush(Qt::NoBrush);
        // Pulling each edge in by 1 makes a 13 x 13 circle in the 15 x 15 widget. The pen is 1.5
        // wide and reaches 0.75 beyond the outline, so the ring is not clipped at the edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

FinishProceduresDialog::FinishProceduresDialog(const l10n::AppStrings& strings,
                                               const QList<models::Treatment>& treatments, QWidget* parent)
    : QDialog(parent), m_notYet(new QPushButton(strings.notFinishedYet(), this)),
      m_allDone(new QPushButton(IconProvider::icon(QStringLiteral("done_all"), AppColors::onPrimary, 18),
                                strings.markAllComplete(), this))
{
    setObjectName(QStringLiteral("finishProceduresDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.finishAllProcedures());
    setStyleSheet(QStringLiteral("#finishProceduresDialog { background: %1; }").arg(AppColors::cardBackground.name()));

    auto* title = new QLabel(strings.finishAllProcedures(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* question = new QLabel(strings.finishAllProceduresQuestion(), this);
    question->setWordWrap(true);
    question->setStyleSheet(QStringLiteral("font-size: 15pt; color: %1;")
                                .arg(AppColors::withOpacity(AppColors::onSurface, 0.8).name(QColor::HexArgb)));

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const models::Treatment& treatment : treatments) {
        const QString line = treatmentLabel(strings, treatment);
        // Keeps the line as treatmentLabel() gave it; the version adapted to the reading direction
        // goes to the label on screen only.
        m_lines << line;
        auto* row = new QWidget(list);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 3, 0, 3);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(new FinishProcedureMarker(row), 0, Qt::AlignVCenter);
        auto* text = new QLabel(inReadingDirection(line, strings.direction()), row);
        text->setObjectName(QStringLiteral("finishProcedureLine"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("font-size: 13pt;"));
        rowLayout->addWidget(text, 1);
        rows->addWidget(row);
    }
    // Takes up spare height, so a few rows stay together at the top instead of spreading out.
    rows->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("finishProceduresScroll"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns this fill on for the widget it receives; set earlier,
    // it would be undone and the list would cover the dialog's background.
    list->setAutoFillBackground(false);
    // A long list scrolls; the buttons below stay in view.
    scroll->setMaximumHeight(360);
    // Measured after the rows are added. A list 120 high gets at least 120 and so needs no
    // scrolling, while one of 500 is held at 360 and scrolls.
    scroll->setMinimumHeight(std::min(360, list->sizeHint().height()));

    m_notYet->setProperty("variant", QStringLiteral("text"));
    // Enter therefore answers that everything is done.
    m_allDone->setDefault(true);
    // Both buttons accept, so the dialog's accept code cannot tell them apart; m_answer does. It
    // is set before accept(), so it is ready when the dialog closes. Escape runs neither handler,
    // which keeps dismissing the dialog separate from answering no.
    connect(m_notYet, &QPushButton::clicked, this, [this] {
        m_answer = false;
        accept();
    });
    connect(m_allDone, &QPushButton::clicked, this, [this] {
        m_answer = true;
        accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_notYet);
    buttons->addWidget(m_allDone);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(question);
    column->addSpacing(16);
    column->addWidget(scroll, 1);
    column->addSpacing(16);
    column->addLayout(buttons);
    // With the width fixed, long procedure names and the question wrap and add height instead of
    // widening the dialog.
    setFixedWidth(kFinishContentWidth + 48);
}

std::optional<bool> showFinishProceduresDialog(QWidget* context, const l10n::AppStrings& strings,
                                               const QList<models::Treatment>& treatments)
{
    // The answer is read from the dialog object, so the reader has to run before the dialog is
    // destroyed.
    return execOwnedDialog(new FinishProceduresDialog(strings, treatments, context),
                           [](FinishProceduresDialog* dialog) { return dialog->answer(); });
}

} // namespace widgets
