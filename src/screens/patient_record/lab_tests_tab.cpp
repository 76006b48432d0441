/*
 * Turns a live stream of lab orders into a tab of cards and holds the form for one order's result.
 * follow subscribes to the stream; an answer sets the state and resets the model, the reset makes
 * showState pick the page, and the lazy column asks buildCard for cards by row. An error leaves
 * the model alone and puts up the failure page directly. The card buttons emit signals that carry
 * the order, and the dialog offers its fields and its save button without writing anything, so
 * saving is left to whoever connects to them.
 */
#include "screens/patient_record/lab_tests_tab.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "screens/patient_record/record_rules.h"
#include "screens/patient_record/record_views.h"
#include "utils/date_helpers.h"
#include "widgets/icon_provider.h"
#include "widgets/lazy_card_column.h"
#include "widgets/progress_ring.h"
#include "widgets/text_field.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens::record {

// Replaces the list in one model reset instead of row by row. LabTestsTab picks its page on the
// modelReset signal that endResetModel sends, so a change made without a reset would leave the old
// page up.
void LabTestsModel::setTests(QList<models::LabTest> tests)
{
    beginResetModel();
    m_tests = std::move(tests);
    endResetModel();
}

int LabTestsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children: Qt asks with a valid parent for the rows under an item, and the
    // answer there must be 0.
    return parent.isValid() ? 0 : int(m_tests.size());
}

QVariant LabTestsModel::data(const QModelIndex& index, int role) const
{
    // An index past the end yields an empty value here. testAt has no such check, so its callers
    // must pass a row below rowCount.
    if (!index.isValid() || index.row() >= m_tests.size())
        return {};
    const models::LabTest& test = m_tests.at(index.row());
    if (role == Qt::DisplayRole)
        return test.testName;
    // The id lets code that holds an index find the order without comparing test names, which can
    // repeat.
    if (role == Qt::UserRole)
        return test.id;
    return {};
}

// Builds the four pages once; later calls switch between them. The strings are kept by reference,
// so they must outlive the tab.
LabTestsTab::LabTestsTab(const l10n::AppStrings& strings, bool isDoctor, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_isDoctor(isDoctor)
    , m_model(new LabTestsModel(this))
{
    setObjectName(QStringLiteral("labTestsTab"));
    m_waiting = new QWidget(this);
    auto* waitGrid = new QGridLayout(m_waiting);
    waitGrid->addWidget(new widgets::ProgressRing(m_waiting, 28), 0, 0, Qt::AlignCenter);
    m_failed = textLabel(strings.somethingWentWrong(), 15, 400, kRed, this);
    m_failed->setObjectName(QStringLiteral("labTestsFailed"));
    // m_failed is held as a plain QWidget, like the other pages, so the label type has to be
    // restored to set the alignment.
    static_cast<QLabel*>(m_failed)->setAlignment(Qt::AlignCenter);
    m_empty = emptyState(QStringLiteral("science"), strings.noLabTestsYet(), this);
    // The column is as tall as all of its rows; its page keeps it at the top of a taller tab.
    auto* listPage = new QWidget(this);
    // The builder looks the order up by row at the moment a card is made, so it reads the list
    // last set and not the one present when the tab was built.
    m_list = new widgets::LazyCardColumn(
        m_model, [this](int row, QWidget* parent) { return buildCard(m_model->testAt(row), parent); }, 0, listPage);
    m_list->setObjectName(QStringLiteral("labTestsList"));
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(m_list);
    listColumn->addStretch(1);
    m_body = new QStackedLayout(this);
    m_body->addWidget(m_waiting);
    m_body->addWidget(m_failed);
    m_body->addWidget(m_empty);
    m_body->addWidget(listPage);
    // showState uses m_body, m_empty and m_list, so the connection comes after they are set.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LabTestsTab::showState);
}

void LabTestsTab::follow(const cloud::LiveStream<QList<models::LabTest>>& stream)
{
    // Let go before listen is called: assigning over it would keep the old subscription alive
    // until the new one had started.
    m_subscription.reset();
    m_state = State::waiting;
    // The page is switched by hand because the model is not touched here. It keeps the previous
    // orders behind the ring until the next answer replaces them.
    m_body->setCurrentWidget(m_waiting);
    m_subscription = stream.listen(
        [this](const QList<models::LabTest>& tests) {
            // The state must be set before setTests, which runs showState from inside the call.
            // After a failure, the other order would let showState see State::failed and leave the
            // error on screen although orders had arrived.
            m_state = tests.isEmpty() ? State::empty : State::listed;
            m_model->setTests(tests);
        },
        [this](const cloud::CloudError& error) {
            qDebug().noquote() << QStringLiteral("[patient_detail] lab tests failed: ")
                    + QString::fromUtf8(error.what());
            m_state = State::failed;
            // No model reset happens on an error, so showState does not run and the page is set
            // here.
            m_body->setCurrentWidget(m_failed);
        });
}

QWidget* LabTestsTab::cardAt(int row) const
{
    return m_list->cardAt(row);
}

// Picks the page from the model's row count: 0 rows give the empty page, 1 or more give the list.
// The page in the stack is the parent of m_list, not m_list itself. A failure keeps its own page.
void LabTestsTab::showState()
{
    if (m_state != State::failed)
        m_body->setCurrentWidget(m_model->rowCount() == 0 ? m_empty : m_list->parentWidget());
}

// Makes a card from one order as it is now; nothing updates the card afterwards, so a changed
// order needs a new one. From top to bottom it holds the name with its status, the day with the
// lab, a line for an abnormal result, and the result with the buttons.
QWidget* LabTestsTab::buildCard(const models::LabTest& test, QWidget* parent)
{
    const l10n::AppStrings& s = m_strings;
    // Two looks cover the statuses: whatever is not completed is shown as pending.
    const bool done = test.status == models::LabTestStatus::completed;
    const QColor statusColor = done ? kGreen : kLabPending;
    QVBoxLayout* column = nullptr;
    QFrame* card = makeCard(parent, &column);
    card->setProperty("testId", test.id);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    auto* dot = new QLabel(card);
    // The 5px radius is half of the 10px side, which makes the square a round dot.
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(cssColor(statusColor)));
    first->addWidget(dot);
    auto* name = textLabel(test.testName, 18, 700, AppColors::onSurface, card);
    name->setObjectName(QStringLiteral("labTestName"));
    name->setWordWrap(true);
    first->addWidget(name, 1);
    auto* chip = new QLabel(done ? s.completed() : s.pending(), card);
    chip->setObjectName(QStringLiteral("labStatusChip"));
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 4px 10px;"
                                       " font-size: 13px; font-weight: 700;")
                            .arg(cssColor(statusColor, 0.12), cssColor(statusColor)));
    first->addWidget(chip);
    column->addLayout(first);

    QString second = utils::showDay(test.orderedAt);
    // The lab name is optional. Without it the line is the day alone; with it the separator, the
    // sendToLab text and the name follow the day.
    if (test.labName)
        second += QStringLiteral(" · ") + s.sendToLab() + QStringLiteral(": ") + *test.labName;
    auto* secondLine = textLabel(second, 13, 400, AppColors::mutedText, card);
    secondLine->setObjectName(QStringLiteral("labSecondLine"));
    column->addWidget(secondLine);

    if (test.isAbnormal) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(iconLabel(QStringLiteral("priority_high"), kRed, 16, card));
        auto* abnormal = textLabel(s.abnormal(), 13, 700, kRed, card);
        abnormal->setObjectName(QStringLiteral("labAbnormal"));
        line->addWidget(abnormal, 1);
        column->addLayout(line);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    // Returns a layout without a parent, which the caller must add to another layout. The labels
    // in it belong to the card. It captures by reference, so it must not be kept beyond this call.
    const auto captioned
        = [&](const QString& caption, const QString& value, bool bold, const QColor& color, const QString& objectName) {
              auto* box = new QVBoxLayout;
              box->setSpacing(2);
              box->addWidget(miniLabel(caption, card));
              auto* text = textLabel(value, 15, bold ? 700 : 400, color, card);
              text->setObjectName(objectName);
              text->setWordWrap(true);
              box->addWidget(text);
              return box;
          };
    const QString result = test.result.value_or(QString());
    // An order with images shows the button, and its result text when there is one, but no normal
    // range. Without images the result and the range both appear, with "-" for an empty one.
    if (labTestHasImages(test)) {
        auto* box = new QVBoxLayout;
        auto* view = new QPushButton(s.viewResultImage(), card);
        view->setObjectName(QStringLiteral("labViewImages"));
        view->setProperty("variant", QStringLiteral("outlined"));
        view->setIcon(widgets::IconProvider::icon(QStringLiteral("image"), AppColors::primary, 18));
        // The order is copied into the handler, because the argument refers to an entry of the
        // model's list, which the next setTests replaces.
        connect(view, &QPushButton::clicked, this, [this, test] { emit imagesRequested(test); });
        box->addWidget(view, 0, Qt::AlignLeading);
        if (!result.isEmpty())
            box->addLayout(captioned(s.result(), result, false, AppColors::onSurface, QStringLiteral("labResult")));
        bottom->addLayout(box, 1);
    } else {
        const QString shownResult = result.isEmpty() ? QStringLiteral("-") : result;
        const QString range = test.normalRange.value_or(QString());
        bottom->addLayout(captioned(s.result(), shownResult, true, test.isAbnormal ? kRed : AppColors::onSurface,
                              QStringLiteral("labResult")),
            1);
        bottom->addLayout(captioned(s.normalRange(), range.isEmpty() ? QStringLiteral("-") : range, false,
                              AppColors::onSurface, QStringLiteral("labRange")),
            1);
    }
    // Changing the result is offered to a doctor alone; the upload button below is there for other
    // users too.
    if (m_isDoctor) {
        auto* edit = new QToolButton(card);
        edit->setObjectName(QStringLiteral("labUpdateResult"));
        edit->setIcon(widgets::IconProvider::icon(QStringLiteral("edit"), AppColors::onSurface, 20));
        edit->setToolTip(s.updateResult());
        edit->setAutoRaise(true);
        connect(edit, &QToolButton::clicked, this, [this, test] { emit updateResultRequested(test); });
        bottom->addWidget(edit, 0, Qt::AlignTop);
    }
    // Existing images change the icon and the tooltip of the button; the signal it sends is the
    // same in both cases.
    const bool images = labTestHasImages(test);
    auto* upload = new QToolButton(card);
    upload->setObjectName(QStringLiteral("labUpload"));
    upload->setIcon(widgets::IconProvider::icon(
        images ? QStringLiteral("image_search") : QStringLiteral("upload"), AppColors::primary, 20));
    upload->setToolTip(images ? s.updateImages() : s.uploadResult());
    upload->setAutoRaise(true);
    connect(upload, &QToolButton::clicked, this, [this, test] { emit uploadRequested(test); });
    bottom->addWidget(upload, 0, Qt::AlignTop);
    column->addLayout(bottom);
    return card;
}

// Fills the form from the order and keeps no link to it afterwards. Save is not connected here:
// the owner connects saveButton(), reads the fields and accepts the dialog once the write has
// succeeded, so a failed write can leave the form open.
LabResultDialog::LabResultDialog(const models::LabTest& test, const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("labResultDialog"));
    setWindowTitle(s.updateResult());
    setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* title = new QLabel(s.updateResult(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    auto* name = new QLabel(test.testName, this);
    name->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(name);
    m_result = new widgets::TextField(s.result(), this);
    // A missing result or range becomes an empty field.
    m_result->setText(test.result.value_or(QString()));
    m_range = new widgets::TextField(s.normalRange(), this);
    m_range->setText(test.normalRange.value_or(QString()));
    m_abnormal = new QCheckBox(s.abnormal(), this);
    m_abnormal->setObjectName(QStringLiteral("abnormalSwitch"));
    m_abnormal->setChecked(test.isAbnormal);
    m_completed = new QCheckBox(s.completedStatus(), this);
    m_completed->setObjectName(QStringLiteral("completedSwitch"));
    m_completed->setChecked(test.status == models::LabTestStatus::completed);
    column->addWidget(m_result);
    column->addWidget(m_range);
    column->addWidget(m_abnormal);
    column->addWidget(m_completed);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(s.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(s.save(), this);
    m_save->setObjectName(QStringLiteral("labResultSave"));
    // As the default button, Save is also pressed by Enter in the dialog.
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    setMinimumWidth(400);
}

} // namespace screens::record
