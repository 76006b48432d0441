/*
 * Draws a clinic form as ruled sections of fields, tables, checklists and free text, and keeps the
 * answers in m_values by key. Typed text lives in one QTextDocument per key, owned by the sheet,
 * so it outlasts the boxes that rebuild throws away and makes again. Edits in a document and ticks
 * both end in report, which updates m_values and emits answerChanged. A tick also rebuilds the
 * whole sheet, because the check boxes are drawn from m_values. setAnswers swaps form and values,
 * brings the existing documents in line and then rebuilds.
 */
#include "widgets/visit_editor/form_sheet.h"
#include "branding/app_colors.h"

#include "utils/text_direction.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>
#include <cmath>

namespace widgets {

namespace form_sheet_detail {

const char* const kRule = "rgba(25, 118, 210, 0.25)";

// A label cell that flips its option when clicked.
class OptionCell : public QLabel {
public:
    OptionCell(const QString& text, std::function<void()> flip, QWidget* parent)
        : QLabel(text, parent)
        , m_flip(std::move(flip))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the cell before release does not count as a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_flip();
        // The flip has already rebuilt the sheet and scheduled this cell for deletion. The call
        // still works because deleteLater waits for the event loop; a direct delete there would
        // crash here.
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_flip;
};

// An answer box: tinted while it has the focus, written in the direction of its own text.
class AnswerBox : public QTextEdit {
public:
    AnswerBox(QTextDocument* document, int minHeight, QWidget* parent)
        : QTextEdit(parent)
    {
        // The document keeps its own parent, so deleting this box leaves the text alone.
        setDocument(document);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setMinimumHeight(minHeight);
        // With no scroll bars the box has to grow with its text, which sizeHint and follow see to.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_least = minHeight;
        follow();
        // The document outlives the box, so the box is given as context and the connection ends
        // with it.
        connect(document, &QTextDocument::contentsChanged, this, [this] { follow(); });
        tint(false);
    }

    QSize sizeHint() const override
    {
        // As tall as its text, never below its lines.
        const int text = int(std::ceil(document()->size().height())) + 4;
        return QSize(QTextEdit::sizeHint().width(), std::max(m_least, text));
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        tint(true);
        QTextEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        tint(false);
        QTextEdit::focusOutEvent(event);
    }

private:
    void tint(bool focused)
    {
        setStyleSheet(focused ? QStringLiteral("QTextEdit { background: rgba(25, 118, 210, 0.08); border: none; }")
                              : QStringLiteral("QTextEdit { background: white; border: none; }"));
    }
    int m_least = 0;

    void follow()
    {
        // Comes before the early return because any edit can change the height, while the
        // direction seldom changes. It makes the layout ask sizeHint again.
        updateGeometry();
        const Qt::LayoutDirection direction = FormSheet::labelDirection(document()->toPlainText());
        if (layoutDirection() == direction)
            return;
        setLayoutDirection(direction);
        QTextOption option = document()->defaultTextOption();
        option.setTextDirection(direction);
        // Leading alignment follows the direction, so right-to-left answers start at the right
        // edge.
        option.setAlignment(Qt::AlignLeading | Qt::AlignTop);
        document()->setDefaultTextOption(option);
    }
};

} // namespace form_sheet_detail

FormSheet::FormSheet(models::ClinicForm form, models::FormAnswers values, bool expand, QWidget* parent)
    : QWidget(parent)
    , m_form(std::move(form))
    , m_values(std::move(values))
    , m_expand(expand)
{
    setObjectName(QStringLiteral("formSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    // Without its own scroll area the sheet takes no more height than its content needs, so a
    // surrounding layout does not stretch it.
    if (!m_expand)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    if (m_expand) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        // The content already has its layout here, which QScrollArea needs in order to size and
        // show the widget properly.
        scroll->setWidget(m_content);
        outer->addWidget(scroll);
    } else {
        outer->addWidget(m_content);
    }
    rebuild();
}

// Height for a number of lines, at 13 pixels with 1.5 line spacing plus 16 of padding, rounded up:
// one line gives 35.5, so 36, and three give 74.5, so 75.
int FormSheet::boxHeight(int minLines)
{
    return int(std::ceil(minLines * 13 * 1.5 + 16));
}

Qt::LayoutDirection FormSheet::labelDirection(const QString& text)
{
    return utils::startsRtl(text) ? Qt::RightToLeft : Qt::LeftToRight;
}

QString FormSheet::answer(const QString& key) const
{
    return m_values.value(key);
}

// Returns the one document for a key, making it at first use. Later calls ignore m_values, which
// stays in step because each edit is reported.
QTextDocument* FormSheet::documentFor(const QString& key)
{
    if (QTextDocument* existing = m_documents.value(key))
        return existing;
    auto* document = new QTextDocument(this);
    // Filled before the connection is made, so that loading a stored answer is not reported as an
    // edit.
    document->setPlainText(m_values.value(key));
    connect(document, &QTextDocument::contentsChanged, this,
        [this, key, document] { report(key, document->toPlainText()); });
    m_documents.insert(key, document);
    return document;
}

// The single place where answers change one by one. An empty value is stored as a missing key, yet
// it is still emitted, so listeners learn that an answer was cleared.
void FormSheet::report(const QString& key, const QString& value)
{
    if (value.isEmpty())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    emit answerChanged(key, value);
}

QWidget* FormSheet::labelCell(const QString& text, bool semiBold)
{
    auto* cell = new QLabel(text);
    cell->setWordWrap(true);
    cell->setContentsMargins(8, 6, 8, 6);
    const Qt::LayoutDirection direction = labelDirection(text);
    cell->setLayoutDirection(direction);
    // AlignAbsolute stops Qt from mirroring left and right in a right-to-left widget; without it,
    // right-aligned text would land on the left.
    cell->setAlignment(
        Qt::AlignVCenter | Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    cell->setStyleSheet(QStringLiteral("QLabel { background: #F1F4F8; font-weight: %1; }").arg(semiBold ? 600 : 400));
    return cell;
}

QWidget* FormSheet::answerBox(const QString& key, int minLines)
{
    auto* box = new form_sheet_detail::AnswerBox(documentFor(key), boxHeight(minLines), nullptr);
    box->setObjectName(QStringLiteral("formBox_") + key);
    m_boxes.insert(key, box);
    return box;
}

// Puts the cells side by side with widths in proportion to their weights. Layout stretches are
// whole numbers, hence the factor of 100: weights 1.4 and 2.0 become 140 and 200. The row takes
// ownership of the cells.
QWidget* FormSheet::gridRow(const QList<std::pair<QWidget*, double>>& cells)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1); // the ruled lines between cells
    for (const auto& [cell, weight] : cells)
        layout->addWidget(cell, int(std::lround(weight * 100)));
    return row;
}

// Stores a tick as "1" and an unticked option as no answer. In a single-choice section, ticking
// option 1 of three first reports options 0 and 2 as empty, then option 1 as "1"; unticking
// touches only the option itself.
void FormSheet::tick(int section, int option, bool ticked)
{
    // A queued tick can arrive after setAnswers has brought in a form with fewer sections.
    if (section < 0 || section >= m_form.sections.size())
        return;
    const models::FormSection& s = m_form.sections.at(section);
    if (!s.multiple && ticked) {
        for (int k = 0; k < s.options.size(); ++k) {
            if (k != option)
                report(models::FormSection::optionKey(section, k), QString());
        }
    }
    report(models::FormSection::optionKey(section, option), ticked ? QStringLiteral("1") : QString());
    rebuild();
}

void FormSheet::rebuild()
{
    // These hold pointers to, or facts about, the widgets removed below, so they are emptied first
    // and filled again while building.
    m_boxes.clear();
    m_optionCells.clear();
    m_rowLabelColumns.clear();
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because a click on an option cell reaches this code from that
            // cell's own event handler. Hiding keeps the old part from showing until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    using Kind = models::FormSectionKind;
    for (int i = 0; i < m_form.sections.size(); ++i) {
        const models::FormSection& section = m_form.sections.at(i);
        auto* part = new QWidget;
        auto* partColumn = new QVBoxLayout(part);
        partColumn->setContentsMargins(0, 0, 0, 0);
        partColumn->setSpacing(0);
        if (!section.title.isEmpty()) {
            auto* heading = new QLabel(section.title);
            heading->setObjectName(QStringLiteral("formSectionHeading"));
            heading->setContentsMargins(10, 6, 10, 6);
            heading->setLayoutDirection(labelDirection(section.title));
            heading->setAlignment(Qt::AlignAbsolute
                | (labelDirection(section.title) == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
            heading->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: 600; }")
                                       .arg(AppColors::infoInk.name()));
            partColumn->addWidget(heading);
        }
        auto* grid = new QWidget;
        grid->setObjectName(QStringLiteral("formGrid"));
        // The lines are the grid's background showing through: margins and spacing of one pixel
        // leave gaps between the opaque cells.
        grid->setStyleSheet(QStringLiteral("#formGrid { background: %1; border: 1px solid %1; }")
                                .arg(QString::fromLatin1(form_sheet_detail::kRule)));
        auto* rows = new QVBoxLayout(grid);
        rows->setContentsMargins(1, 1, 1, 1);
        rows->setSpacing(1);
        switch (section.kind) {
        case Kind::fields:
            for (int j = 0; j < section.fields.size(); ++j) {
                rows->addWidget(gridRow({ { labelCell(section.fields.at(j), true), 2.0 },
                    { answerBox(models::FormSection::fieldKey(i, j), 1), 3.0 } }));
            }
            break;
        case Kind::table: {
            const QStringList labels = section.tableRows();
            // One non-empty row label is enough to give the table a label column; when all are
            // empty the rows remain but the column is dropped.
            const bool labelColumn
                = std::any_of(labels.cbegin(), labels.cend(), [](const QString& l) { return !l.isEmpty(); });
            if (labelColumn)
                m_rowLabelColumns.insert(i);
            QList<std::pair<QWidget*, double>> header;
            // An empty corner cell with the same weight as the row labels keeps the headings above
            // their columns.
            if (labelColumn)
                header.append({ labelCell(QString(), true), 1.4 });
            for (const QString& column : section.columns)
                header.append({ labelCell(column, true), 2.0 });
            rows->addWidget(gridRow(header));
            for (int r = 0; r < labels.size(); ++r) {
                QList<std::pair<QWidget*, double>> cells;
                if (labelColumn)
                    cells.append({ labelCell(labels.at(r), true), 1.4 });
                for (int c = 0; c < section.columns.size(); ++c)
                    cells.append({ answerBox(models::FormSection::cellKey(i, r, c), 1), 2.0 });
                rows->addWidget(gridRow(cells));
            }
            break;
        }
        case Kind::checklist:
            for (int j = 0; j < section.options.size(); ++j) {
                const QString key = models::FormSection::optionKey(i, j);
                const bool ticked = m_values.value(key) == QLatin1String("1");
                auto* boxCell = new QWidget;
                boxCell->setStyleSheet(QStringLiteral("background: #F1F4F8;"));
                auto* boxLayout = new QHBoxLayout(boxCell);
                boxLayout->setContentsMargins(6, 0, 6, 0);
                auto* box = new QCheckBox(boxCell);
                box->setObjectName(QStringLiteral("formTick_") + key);
                // Set before the signal is connected; otherwise drawing a ticked option would
                // itself queue a tick and another rebuild.
                box->setChecked(ticked);
                boxLayout->addWidget(box, 0, Qt::AlignCenter);
                connect(box, &QCheckBox::toggled, this, [this, i, j](bool on) {
                    // Queued so that the rebuild runs after the check box has finished handling
                    // its click. The call is dropped if the sheet is destroyed first.
                    QMetaObject::invokeMethod(
                        this, [this, i, j, on] { tick(i, j, on); }, Qt::QueuedConnection);
                });
                // The value is looked up at the click, not when the cell is made, so the flip goes
                // by the current answer; a missing key counts as unticked.
                auto* label = new form_sheet_detail::OptionCell(
                    section.options.at(j), [this, i, j, key] { tick(i, j, m_values.value(key) != QLatin1String("1")); },
                    nullptr);
                label->setWordWrap(true);
                label->setContentsMargins(8, 6, 8, 6);
                const Qt::LayoutDirection direction = labelDirection(section.options.at(j));
                label->setLayoutDirection(direction);
                label->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute
                    | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
                label->setStyleSheet(QStringLiteral("QLabel { background: #F1F4F8; }"));
                m_optionCells.insert(key, label);
                rows->addWidget(gridRow({ { boxCell, 0.44 }, { label, 8.0 } }));
            }
            break;
        case Kind::text:
            rows->addWidget(gridRow({ { answerBox(models::FormSection::textKey(i), 3), 1.0 } }));
            break;
        }
        partColumn->addWidget(grid);
        m_column->addWidget(part);
    }
    // Takes up the spare height so the sections stay together at the top of the scroll area. The
    // next rebuild removes it along with the sections.
    if (m_expand)
        m_column->addStretch(1);
}

void FormSheet::setAnswers(const models::ClinicForm& form, const models::FormAnswers& values)
{
    m_form = form;
    // Must be in place before the loop, whose reports write into m_values. Ticks have no document,
    // so they change here without answerChanged.
    m_values = values;
    // Boxes made before take the new answers; setting them reports them back like typing would.
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        const QString wanted = values.value(it.key());
        // Skipping equal text avoids needless signals and keeps that document's undo history,
        // which setPlainText would clear.
        if (it.value()->toPlainText() != wanted)
            it.value()->setPlainText(wanted);
    }
    rebuild();
}

} // namespace widgets
