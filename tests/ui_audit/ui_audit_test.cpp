#include "l10n/locale_provider.h"
#include "support/test_registry.h"
#include "ui_audit/audit_rules.h"
#include "ui_audit/audit_run.h"
#include "ui_audit/layout_audit.h"
#include "widgets/ai/ai_formatted_text.h"
#include "utils/money_format.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_provider.h"
#include "widgets/month_calendar.h"
#include "widgets/reading_direction.h"
#include "widgets/time_picker_dialog.h"
#include "widgets/whole_rows_scroll_area.h"
#include "widgets/workspace/ribbon_scroller.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>

using uiaudit::FaultKind;

Q_DECLARE_METATYPE(uiaudit::FaultKind)

namespace {

const QString kLongArabic = QStringLiteral("إضافة إلى قائمة الانتظار");

// A window of its own holding what a case puts in it; answers the widget the fault should name.
using Build = std::function<QWidget*(QWidget* window)>;

QWidget* cutButton(QWidget* window)
{
    auto* b = new QPushButton(kLongArabic, window);
    b->setFixedWidth(60);
    return b;
}

QWidget* cutLabel(QWidget* window)
{
    auto* l = new QLabel(QStringLiteral("P-2512000123 عبد الرحمن محمد صالح"), window);
    l->setFixedWidth(50);
    return l;
}

QWidget* cutHint(QWidget* window)
{
    auto* field = new QLineEdit(window);
    field->setPlaceholderText(kLongArabic);
    field->addAction(widgets::IconProvider::icon(QStringLiteral("search"), Qt::black, 16), QLineEdit::LeadingPosition);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(kLongArabic) + 12);
    return field;
}

QWidget* wrappedLabelTooShort(QWidget* window)
{
    auto* l = new QLabel(kLongArabic + QLatin1Char(' ') + kLongArabic + QLatin1Char(' ') + kLongArabic, window);
    l->setWordWrap(true);
    l->setFixedSize(80, 20);
    return l;
}

QWidget* elidedToolbarButton(QWidget* window)
{
    auto* b = new widgets::desk::QueueToolbarButton({QStringLiteral("person_add"), kLongArabic, [] {}, {}, true}, false, window);
    b->setFixedWidth(40);
    return b;
}

QWidget* offWindowChild(QWidget* window)
{
    auto* b = new QPushButton(QStringLiteral("OK"), window);
    b->setGeometry(window->width() - 20, 10, 80, 30);
    return b;
}

QWidget* squeezedContent(QWidget* window)
{
    auto* box = new QWidget(window);
    auto* column = new QVBoxLayout(box);
    for (int i = 0; i < 6; ++i)
        column->addWidget(new QLineEdit(box));
    box->setFixedSize(200, 40);
    return box;
}

QWidget* actionBehindScrollBar(QWidget* window)
{
    auto* area = new QScrollArea(window);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    QPushButton* last = nullptr;
    for (int i = 0; i < 12; ++i) {
        last = new QPushButton(QStringLiteral("Action %1").arg(i), row);
        line->addWidget(last);
    }
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setGeometry(0, 0, 300, 80);
    return last;
}

QWidget* tableWiderThanItsView(QWidget* window)
{
    auto* table = new QTableWidget(3, 6, window);
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, 120);
    table->setGeometry(0, 0, 300, 150);
    return table;
}

QWidget* rowPastTheEdge(QWidget* window)
{
    auto* area = new QScrollArea(window);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    for (int i = 0; i < 8; ++i)
        line->addWidget(new QLabel(kLongArabic, row));
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setGeometry(0, 0, 300, 60);
    return area;
}

QWidget* leftToRightField(QWidget* window)
{
    auto* edit = new QLineEdit(QStringLiteral("09:00"), window);
    edit->setLayoutDirection(Qt::LeftToRight);
    return edit;
}

QWidget* sentenceStartingLatin(QWidget* window)
{
    return new QLabel(QStringLiteral("WhatsApp رسالة إلى المريض"), window);
}

const l10n::AppStrings& arabic()
{
    return *l10n::LocaleProvider::catalogueFor(QStringLiteral("ar"));
}

// A month whose day grid is wider than the heads over it: Friday's column is cut and the days stand under the
// wrong heads.
QWidget* gridWiderThanItsHeads(QWidget* window)
{
    auto* month = new widgets::MonthCalendar(arabic(), {}, {}, QDate(2026, 12, 16), window);
    month->calendar()->setMinimumWidth(600);
    month->setGeometry(0, 0, 320, 240);
    return month->weekdayLabels().first();
}

QWidget* wideRow(int width)
{
    auto* row = new QWidget;
    row->setMinimumSize(width, 30);
    return row;
}

// A row of commands, each 100 px wide, as a ribbon holds them.
QWidget* buttonRow(int count)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto* button = new QToolButton(row);
        button->setText(QStringLiteral("X-ray %1").arg(i));
        button->setFixedSize(100, 30);
        line->addWidget(button);
    }
    return row;
}

// A row that scrolls sideways without a bar, with room for arrows at its ends when asked.
class Strip : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void leaveRoomAtEnds(int room) { setViewportMargins(room, 0, room, 0); }
};

Strip* strip(QWidget* window)
{
    auto* area = new Strip(window);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(wideRow(900));
    area->setGeometry(0, 0, 300, 40);
    return area;
}

QWidget* stripWithoutArrows(QWidget* window)
{
    return strip(window);
}

// Arrows that only paint, as the cut-edge cues over the ribbon did.
QWidget* stripWithIdleArrows(QWidget* window)
{
    Strip* area = strip(window);
    area->leaveRoomAtEnds(24);
    auto* start = new QToolButton(area);
    start->setGeometry(0, 0, 24, 40);
    auto* end = new QToolButton(area);
    end->setGeometry(276, 0, 24, 40);
    return area;
}

// An error under a form taller than its dialog: it shows only after scrolling.
QWidget* messageBelowTheFold(QWidget* window)
{
    auto* area = new QScrollArea(window);
    area->setWidgetResizable(true);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    for (int i = 0; i < 12; ++i)
        column->addWidget(new QLineEdit(form));
    auto* error = new QLabel(QStringLiteral("الاسم مطلوب"), form);
    error->setProperty("textStyle", QStringLiteral("error"));
    column->addWidget(error);
    area->setWidget(form);
    area->setGeometry(0, 0, 300, 200);
    return error;
}

// A panel's hint under its heading, in a pane that scrolls only to show the hint's last line.
QWidget* hintCutByItsPane(QWidget* window)
{
    auto* area = new QScrollArea(window);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->addWidget(new QLabel(QStringLiteral("ملاحظة"), pane));
    auto* hint = new QLabel(kLongArabic + QLatin1Char(' ') + kLongArabic + QLatin1Char(' ') + kLongArabic, pane);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    area->setWidget(pane);
    const int lineHeight = hint->fontMetrics().lineSpacing();
    pane->setMinimumHeight(lineHeight * 12); // the hint has all the height it needs, below the pane's edge
    area->setGeometry(0, 0, 200, lineHeight * 4);
    return hint;
}

QWidget* fieldPinnedLeft(QWidget* window)
{
    auto* field = new QLineEdit(QStringLiteral("ملاحظة"), window);
    field->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    return field;
}

QWidget* textFieldLeftToRight(QWidget* window)
{
    auto* field = new QPlainTextEdit(window);
    QTextOption option = field->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    field->document()->setDefaultTextOption(option);
    field->setGeometry(0, 0, 300, 100);
    return field;
}

// An English answer laid out in the bubble's right-to-left direction: its full stop stands at the start of
// the line.
QWidget* englishAnswerRightToLeft(QWidget* window)
{
    auto* answer = new widgets::AiFormattedText(QStringLiteral("Take the tablets after meals."), window);
    QTextCursor cursor(answer->document());
    QTextBlockFormat paragraph = cursor.blockFormat();
    paragraph.setLayoutDirection(Qt::RightToLeft);
    cursor.setBlockFormat(paragraph);
    answer->setGeometry(0, 0, 300, 60);
    return answer;
}

// The icon painted in the fill's own colour: the button shows its label beside an empty gap.
QWidget* iconInItsButtonsColour(QWidget* window)
{
    const QColor fill(0x19, 0x76, 0xD2);
    auto* button = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), fill, 18), kLongArabic, window);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; padding: 8px; }").arg(fill.name()));
    button->setGeometry(10, 10, 260, 48);
    return button;
}

// A menu of nine rows of 44 px in a scroll area: the rows go into the area's widget, the list is given.
QList<QWidget*> menuRows(QScrollArea* area)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QList<QWidget*> rows;
    for (int i = 0; i < 9; ++i) {
        auto* row = new QToolButton(list);
        row->setText(QStringLiteral("ڕاپۆرتەکان %1").arg(i));
        row->setFixedHeight(44);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(row);
        rows << row;
    }
    area->setWidget(list);
    area->setWidgetResizable(true);
    return rows;
}

// A menu whose list ends in the middle of a row: the third row shows its top half over the buttons below.
QWidget* menuRowHalfShown(QWidget* window)
{
    auto* area = new QScrollArea(window);
    area->setGeometry(0, 0, 300, 120);
    return menuRows(area).at(2);
}

// On a screen of 800 px a menu that shows whole rows only, still too short for its last ones.
QWidget* menuRowOnlyByScrolling(QWidget* window)
{
    window->resize(1280, 800);
    auto* area = new QScrollArea(window);
    area->setGeometry(0, 0, 300, 44 * 6 + 2 * 5);
    return menuRows(area).last();
}

// A strip scrolled half a command along: the first command shows its second half at the strip's edge.
QWidget* commandHalfInSight(QWidget* window)
{
    auto* area = strip(window);
    QWidget* row = buttonRow(9);
    area->setWidget(row);
    area->horizontalScrollBar()->setRange(0, 600);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, area,
        [area] { area->horizontalScrollBar()->setValue(50); });
    return row->findChildren<QToolButton*>().first();
}

// A hint written in a light grey on white: 1.9:1.
QWidget* faintText(QWidget* window)
{
    auto* label = new QLabel(kLongArabic, window);
    label->setStyleSheet(QStringLiteral("QLabel { color: #bbbbbb; background: white; }"));
    label->setGeometry(0, 0, 300, 40);
    return label;
}

// A wrapped right-to-left label whose first line fills it by the letters' advances: the tail of the line's last
// letter (a final و) reaches past the label's left side and is cut.
QWidget* lineReachingPastTheSide(QWidget* window)
{
    const QString text = QStringLiteral("ئەم کارمەندە لەگەڵ کۆپی یەدەگەکە گەڕایەوە و هێشتا هەژماری چوونەژوورەوەی نییە. "
                                        "ئەو هەژمارەی دەیدەیت هەموو کارە پێشووەکانی دەپارێزێت.");
    auto* label = new QLabel(text, window);
    label->setWordWrap(true);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(240);
    layout.endLayout();
    const int width = int(std::ceil(first.naturalTextWidth()));
    label->setGeometry(10, 0, width, label->heightForWidth(width));
    return label;
}

// The title the toolkit's window shows, left in English.
QWidget* englishTitle(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Queue Display"));
    return window;
}

// An empty note field as the toolkit leaves it: the typing cursor waits at the left of a right-to-left form.
QWidget* emptyFieldStartingLeft(QWidget* window)
{
    auto* field = new QPlainTextEdit(window);
    field->setGeometry(0, 0, 300, 100);
    return field;
}

// A check box in a scroll area whose page was made see-through by a rule without a selector: the rule reaches
// the box too, and its box is no longer drawn.
QWidget* checkBoxWithoutItsBox(QWidget* window)
{
    auto* page = new QWidget(window);
    page->setStyleSheet(QStringLiteral("background: transparent;"));
    page->setGeometry(0, 0, 300, 60);
    auto* box = new QCheckBox(kLongArabic, page);
    box->setGeometry(10, 10, 280, 40);
    return box;
}

const QString kKurdishWording = QStringLiteral("{patientName} گیان، نۆرەی تۆیە");

// A Kurdish message wording opening with its placeholder: the placeholder's Latin letters lay the paragraph out
// left to right.
QWidget* wordingLaidOutByItsPlaceholder(QWidget* window)
{
    auto* field = new QPlainTextEdit(kKurdishWording, window);
    field->setGeometry(0, 0, 300, 100);
    return field;
}

// An amount put into a Sorani sentence as plain text: the currency reads before the digits ("ماوە: IQD 50,000").
QWidget* amountReadBackwards(QWidget* window)
{
    return new QLabel(QStringLiteral("ماوە: 50,000 IQD"), window);
}

QWidget* storedValueInArabic(QWidget* window)
{
    return new QLabel(QStringLiteral("الجنس male"), window);
}

// The sound forms of the same widgets: nothing to report.
QWidget* soundForms(QWidget* window)
{
    auto* column = new QVBoxLayout(window);
    auto* time = new QLineEdit(QStringLiteral("09:00"), window);
    widgets::makeLeftToRightField(time, widgets::LtrField::time);
    auto* elided = new QLabel(window);
    elided->setFixedWidth(90);
    elided->setText(elided->fontMetrics().elidedText(kLongArabic, Qt::ElideRight, 90));
    auto* wrapped = new QLabel(kLongArabic + QLatin1Char(' ') + kLongArabic, window);
    wrapped->setWordWrap(true);
    column->addWidget(time);
    column->addWidget(elided);
    column->addWidget(wrapped);
    column->addWidget(new QLabel(widgets::inReadingDirection(QStringLiteral("WhatsApp رسالة"), Qt::RightToLeft), window));
    column->addWidget(new QPushButton(kLongArabic, window));
    auto* filled
        = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), Qt::white, 18), kLongArabic, window);
    filled->setStyleSheet(QStringLiteral("QPushButton { background: #1976D2; color: white; border: none; }"));
    column->addWidget(filled);
    column->addWidget(new QCheckBox(kLongArabic, window));
    auto* list = new QListWidget(window);
    new QListWidgetItem(QStringLiteral("زينب"), list);
    new QListWidgetItem(QStringLiteral("زينب") + QLatin1Char('\n') + QStringLiteral("0770 555 6677"), list);
    list->setFixedHeight(90);
    column->addWidget(list);
    column->addWidget(new widgets::desk::QueueToolbarButton({QStringLiteral("person_add"), kLongArabic, [] {}, {}, true},
                                                            false, window));
    column->addStretch(1);
    column->addWidget(new widgets::MonthCalendar(arabic(), {}, {}, QDate(2026, 12, 16), window));
    auto* ribbon = new widgets::RibbonScroller(buttonRow(9), window);
    ribbon->setFixedWidth(300);
    column->addWidget(ribbon);
    auto* menu = new widgets::WholeRowsScrollArea(window);
    menu->setRows(menuRows(menu));
    menu->setFixedHeight(120);
    column->addWidget(menu);
    column->addWidget(new QPlainTextEdit(QStringLiteral("Paracetamol 500 mg.\nبعد الأكل"), window));
    auto* wording = new QPlainTextEdit(window);
    QTextOption kurdish = wording->document()->defaultTextOption();
    kurdish.setTextDirection(Qt::RightToLeft);
    wording->document()->setDefaultTextOption(kurdish);
    wording->setPlainText(kKurdishWording);
    column->addWidget(wording);
    column->addWidget(
        new widgets::AiFormattedText(QStringLiteral("Take the tablets after meals.\n\nبعد الأكل."), window));
    column->addWidget(new QLabel(QStringLiteral("120/80 mmHg · IQD · Orvane"), window));
    column->addWidget(new QLabel(QStringLiteral("ماوە: ") + utils::formatCurrencyAmount(50000, QStringLiteral("IQD")), window));
    auto* search = new QLineEdit(window);
    search->setPlaceholderText(kLongArabic);
    search->addAction(widgets::IconProvider::icon(QStringLiteral("search"), Qt::black, 16), QLineEdit::LeadingPosition);
    search->setMinimumWidth(search->fontMetrics().horizontalAdvance(kLongArabic) + 60);
    column->addWidget(search);
    return nullptr;
}

// A button that paints its own fill and label, and nothing when it has the focus.
class FillOnlyButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return { 200, 48 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1B, 0x5E, 0x20));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QWidget* fillOnlyButton(QWidget* window)
{
    auto* button = new FillOnlyButton(window);
    button->setText(kLongArabic);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// A filled button whose own sheet takes the theme's focus ring away, given the ring the application's style
// gives such buttons.
QWidget* filledButtonWithRing(QWidget* window)
{
    auto* button = new QPushButton(kLongArabic, window);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #1B5E20; color: white; border: none; }"));
    widgets::showFocusRing(button);
    return button;
}

// Rows that draw their text alone: the current row looks like the others.
class TextOnlyRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->drawText(option.rect, Qt::AlignVCenter, index.data().toString());
    }
};

QListWidget* rowsOfNames(QWidget* window)
{
    auto* list = new QListWidget(window);
    for (const char* name : { "زينب", "ئاراس", "سارا" })
        new QListWidgetItem(QString::fromUtf8(name), list);
    return list;
}

QWidget* unmarkedRows(QWidget* window)
{
    QListWidget* list = rowsOfNames(window);
    list->setItemDelegate(new TextOnlyRows(list));
    return list;
}

QWidget* unmarkedRowsWithRing(QWidget* window)
{
    QWidget* list = unmarkedRows(window);
    widgets::showFocusRing(list);
    return list;
}

QWidget* plainRows(QWidget* window)
{
    return rowsOfNames(window);
}

} // namespace

// The audit itself: shown to catch each kind of fault on a deliberately broken widget, to pass the sound
// forms of the same widgets, then run over every registered screen in every language at every size.
class UiAuditTest : public QObject {
    Q_OBJECT

private slots:
    void catchesBrokenWidgets_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<FaultKind>("kind");
        QTest::newRow("button cut without ellipsis") << Build(cutButton) << FaultKind::cutText;
        QTest::newRow("label cut") << Build(cutLabel) << FaultKind::cutText;
        QTest::newRow("wrapped label cut at the bottom") << Build(wrappedLabelTooShort) << FaultKind::cutText;
        QTest::newRow("field's hint cut by its icon") << Build(cutHint) << FaultKind::cutText;
        QTest::newRow("toolbar button elided") << Build(elidedToolbarButton) << FaultKind::elidedButton;
        QTest::newRow("child partly outside the window") << Build(offWindowChild) << FaultKind::outside;
        QTest::newRow("box smaller than its content") << Build(squeezedContent) << FaultKind::tooSmall;
        QTest::newRow("action only behind a sideways scroll bar") << Build(actionBehindScrollBar)
                                                                 << FaultKind::scrollOnlyAction;
        QTest::newRow("table columns past its side") << Build(tableWiderThanItsView) << FaultKind::hiddenSideways;
        QTest::newRow("row past the edge of a bar-less scroll area") << Build(rowPastTheEdge)
                                                                     << FaultKind::hiddenSideways;
        QTest::newRow("left-to-right field not on the list") << Build(leftToRightField) << FaultKind::wrongDirection;
        QTest::newRow("sentence in Latin word order") << Build(sentenceStartingLatin) << FaultKind::wrongDirection;
        QTest::newRow("day grid wider than its heads") << Build(gridWiderThanItsHeads) << FaultKind::misalignedGrid;
        QTest::newRow("cut strip without arrows") << Build(stripWithoutArrows) << FaultKind::stripArrows;
        QTest::newRow("strip arrows that do not move it") << Build(stripWithIdleArrows) << FaultKind::stripArrows;
        QTest::newRow("message below the fold") << Build(messageBelowTheFold) << FaultKind::hiddenMessage;
        QTest::newRow("hint cut by its pane's edge") << Build(hintCutByItsPane) << FaultKind::cutText;
        QTest::newRow("field pinned to the left") << Build(fieldPinnedLeft) << FaultKind::wrongDirection;
        QTest::newRow("text field laid out left to right") << Build(textFieldLeftToRight) << FaultKind::wrongDirection;
        QTest::newRow("English paragraph right to left")
            << Build(englishAnswerRightToLeft) << FaultKind::wrongDirection;
        QTest::newRow("stored value in an Arabic screen") << Build(storedValueInArabic) << FaultKind::latinText;
        QTest::newRow("icon in its button's colour") << Build(iconInItsButtonsColour) << FaultKind::unseenIcon;
        QTest::newRow("check box without its box") << Build(checkBoxWithoutItsBox) << FaultKind::unseenIcon;
        QTest::newRow("empty field starting at the left") << Build(emptyFieldStartingLeft) << FaultKind::wrongDirection;
        QTest::newRow("wording laid out by its placeholder")
            << Build(wordingLaidOutByItsPlaceholder) << FaultKind::wrongDirection;
        QTest::newRow("command half in sight at a strip's edge") << Build(commandHalfInSight) << FaultKind::halfShown;
        QTest::newRow("menu row half in sight at the list's edge") << Build(menuRowHalfShown) << FaultKind::halfShown;
        QTest::newRow("menu row reached only by scrolling on a tall screen")
            << Build(menuRowOnlyByScrolling) << FaultKind::scrollOnlyAction;
        QTest::newRow("text too faint for its ground") << Build(faintText) << FaultKind::lowContrast;
        QTest::newRow("window title in English") << Build(englishTitle) << FaultKind::foreignTitle;
        QTest::newRow("wrapped line reaching past the side") << Build(lineReachingPastTheSide) << FaultKind::cutText;
        QTest::newRow("amount read backwards in a sentence") << Build(amountReadBackwards) << FaultKind::reversedAmount;
    }

    void catchesBrokenWidgets()
    {
        QFETCH(Build, build);
        QFETCH(FaultKind, kind);
        QDialog window; // a dialog: its messages must show without scrolling
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(320, 240);
        QWidget* broken = build(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        const QList<uiaudit::Fault> faults = uiaudit::auditWindow(&window, true);
        const QString expected = uiaudit::describe(broken);
        QStringList seen;
        bool caught = false;
        for (const uiaudit::Fault& f : faults) {
            seen << uiaudit::kindName(f.kind) + QStringLiteral(": ") + f.widget;
            caught = caught || (f.kind == kind && f.widget == expected);
        }
        QVERIFY2(caught, qPrintable(QStringLiteral("expected %1 on %2; found: %3")
                                        .arg(uiaudit::kindName(kind), expected, seen.join(QStringLiteral("; ")))));
    }

    void passesTheSoundForms()
    {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        soundForms(&window);
        window.resize(window.sizeHint().expandedTo(QSize(320, 240)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        QStringList seen;
        for (const uiaudit::Fault& f : uiaudit::auditWindow(&window, true))
            seen << uiaudit::kindName(f.kind) + QStringLiteral(": ") + f.widget + QStringLiteral(" ") + f.detail;
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // A strip that goes back to its start when its row is made again (an edit) is caught; the ribbon's scroller,
    // which keeps its place, passes.
    void stripsKeepTheirPlaceOverAnEdit()
    {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(320, 120);
        QScrollArea* plain = strip(&window);
        auto* ribbon = new widgets::RibbonScroller(wideRow(900), &window);
        ribbon->setGeometry(0, 60, 300, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto settle = [] { QCoreApplication::processEvents(); };
        const auto remake = [&] {
            plain->setWidget(wideRow(900));
            plain->horizontalScrollBar()->setValue(0);
            ribbon->setContent(wideRow(900));
        };
        const QList<uiaudit::Fault> faults = uiaudit::stripsKeptTheirPlace(&window, remake, settle);
        QCOMPARE(faults.size(), 1);
        QCOMPARE(faults.first().kind, FaultKind::stripArrows);
        QCOMPARE(faults.first().widget, uiaudit::describe(plain));
    }

    // The default button that a line shown on typing pushes down is caught; one whose line keeps its room
    // while hidden passes. So is the button an amount field presses (no default of the dialog's own) when emptying
    // the field shows the line, and a dialog that grows and is placed again, moving the button on the screen.
    void defaultButtonStaysWhileTyping_data()
    {
        QTest::addColumn<bool>("roomKept");
        QTest::addColumn<bool>("onEmptying");
        QTest::addColumn<bool>("pressedByField");
        QTest::addColumn<bool>("moves");
        QTest::newRow("line shown on typing") << false << false << false << true;
        QTest::newRow("room kept for the line") << true << false << false << false;
        QTest::newRow("line shown on emptying the amount") << false << true << true << true;
        QTest::newRow("room kept, emptying the amount") << true << true << true << false;
    }

    void defaultButtonStaysWhileTyping()
    {
        QFETCH(bool, roomKept);
        QFETCH(bool, onEmptying);
        QFETCH(bool, pressedByField);
        QFETCH(bool, moves);
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* amount = new QLineEdit(QStringLiteral("500"), &dialog);
        auto* remaining = new QLabel(kLongArabic, &dialog);
        QSizePolicy policy = remaining->sizePolicy();
        policy.setRetainSizeWhenHidden(roomKept);
        remaining->setSizePolicy(policy);
        remaining->hide();
        auto* collect = new QPushButton(kLongArabic, &dialog);
        if (pressedByField) {
            collect->setObjectName(QStringLiteral("collectButton"));
            collect->setAutoDefault(false);
            amount->setProperty("numberSave", collect->objectName());
        } else {
            collect->setDefault(true);
        }
        QObject::connect(amount, &QLineEdit::textEdited, remaining,
            [remaining, onEmptying](const QString& text) { remaining->setVisible(text.isEmpty() == onEmptying); });
        column->addWidget(amount);
        column->addWidget(remaining);
        column->addWidget(collect);
        // Sized to its content, and again after each change, as the money dialogs fit themselves.
        QObject::connect(amount, &QLineEdit::textEdited, &dialog, [&dialog] {
            dialog.layout()->activate();
            dialog.resize(dialog.width(), dialog.sizeHint().height());
        });
        dialog.resize(320, dialog.sizeHint().height());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<uiaudit::Fault> faults
            = uiaudit::defaultButtonStays(&dialog, [] { QCoreApplication::processEvents(); });
        QCOMPARE(faults.size(), moves ? 1 : 0);
        if (moves) {
            QCOMPARE(faults.first().kind, FaultKind::movedButton);
            QCOMPARE(faults.first().widget, uiaudit::describe(collect));
        }
    }

    // A control reached with Tab must show it: a button that paints its own fill and nothing for the focus, and a
    // list whose rows draw no mark for the current one, are caught; a filled button of its own colours and a
    // list, each given the focus ring, and a plain list pass.
    void focusSeenOnEveryControl_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<bool>("seen");
        QTest::newRow("button painting only its fill") << Build(fillOnlyButton) << false;
        QTest::newRow("list rows without a mark") << Build(unmarkedRows) << false;
        QTest::newRow("filled button given the ring") << Build(filledButtonWithRing) << true;
        QTest::newRow("plain list") << Build(plainRows) << true;
        QTest::newRow("unmarked rows given the ring") << Build(unmarkedRowsWithRing) << true;
    }

    void focusSeenOnEveryControl()
    {
        QFETCH(Build, build);
        QFETCH(bool, seen);
        QDialog window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLineEdit(&window)); // where the focus starts
        QWidget* control = build(&window);
        column->addWidget(control);
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QList<uiaudit::Fault> faults = uiaudit::focusSeen(&window, [] { QCoreApplication::processEvents(); });
        QStringList found;
        for (const uiaudit::Fault& f : faults)
            found << f.widget + QStringLiteral(": ") + f.detail;
        if (seen) {
            QVERIFY2(faults.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(faults.size(), 1);
            QCOMPARE(faults.first().kind, FaultKind::unseenFocus);
            QCOMPARE(faults.first().widget, uiaudit::describe(control));
        }
    }

    // The change-time dialog of a right-to-left screen shows 09:00 as 09:00, not 00:09, and Up changes the
    // minutes it shows.
    void timeFieldsReadLeftToRight_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* code : {"ku", "ckb", "ar", "en"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void timeFieldsReadLeftToRight()
    {
        QFETCH(QString, language);
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(language);
        widgets::TimePickerDialog dialog(s, s.changeTime(), QTime(9, 5), nullptr, QStringLiteral("زينب عبد الكريم"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.layoutDirection(), s.direction());
        // Hours stand left of minutes in every language: 09:05 never reads as 05:09.
        QSpinBox* hour = dialog.hourBox();
        QSpinBox* minute = dialog.minuteBox();
        QCOMPARE(hour->parentWidget()->layoutDirection(), Qt::LeftToRight);
        QVERIFY(hour->mapTo(&dialog, QPoint()).x() < minute->mapTo(&dialog, QPoint()).x());
        QCOMPARE(hour->text(), QStringLiteral("09"));
        QCOMPARE(minute->text(), QStringLiteral("05"));
        minute->stepUp();
        QCOMPARE(dialog.time(), QTime(9, 6));
        auto* subject = dialog.findChild<QLabel*>(QStringLiteral("timePickerSubject"));
        QVERIFY(subject && subject->text().contains(QStringLiteral("زينب")));
        QVERIFY(dialog.okButton()->isDefault());
        dialog.reject();
    }

    // A row per language: each is a quarter of the audit, well inside a test function's time limit on a busy
    // machine.
    void everyScreenInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& language : uiaudit::auditLanguages())
            QTest::newRow(qPrintable(language)) << language;
    }

    void everyScreenInEveryLanguage()
    {
        QFETCH(QString, language);
        uiaudit::AuditOptions options;
        options.only = qEnvironmentVariable("ORVANE_UI_AUDIT_ONLY");
        options.language = language;
        options.shotFolder = uiaudit::defaultShotFolder();
        const uiaudit::AuditFigures figures = uiaudit::runAudit(options);
        qInfo().noquote() << QStringLiteral("layout audit: %1 screens, %2 cases, %3 faults (%4 known), %5 s"
                                            " (opening %6, settling %7, looking %8; writing %9 beside)")
                                 .arg(figures.screens).arg(figures.cases).arg(figures.faults).arg(figures.known)
                                 .arg(figures.seconds, 0, 'f', 1).arg(figures.openingSeconds, 0, 'f', 1)
                                 .arg(figures.settlingSeconds, 0, 'f', 1).arg(figures.lookingSeconds, 0, 'f', 1)
                                 .arg(figures.writingSeconds, 0, 'f', 1);
        if (!figures.contrastLines.isEmpty())
            qInfo().noquote() << QStringLiteral(
                "below the contrast rule (listed in contrast-%1.txt beside the screenshots): %2")
                                     .arg(language).arg(figures.contrastLines.size());
        if (!figures.unsettled.isEmpty())
            qInfo().noquote() << QStringLiteral("still changing after 3 s: ") + figures.unsettled.join(QStringLiteral(", "));
        QVERIFY(figures.cases > 0);
        QVERIFY2(figures.faults == 0, qPrintable(figures.lines.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST(UiAuditTest)
#include "ui_audit_test.moc"
