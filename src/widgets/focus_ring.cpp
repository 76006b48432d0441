#include "widgets/focus_ring.h"

#include "branding/app_colors.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>

namespace widgets {
namespace {

const char* const kRingName = "ownStyleFocusRing";

// Whether one selector of a sheet's rule reaches the control itself (not only what holds it): its last part
// names the control's class or one it comes from, or no class at all, and the control's name where it names one.
bool selectorReaches(const QString& selectors, const QWidget* control)
{
    for (const QString& selector : selectors.split(QLatin1Char(','))) {
        const QStringList parts = selector.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        QString last = parts.last();
        if (last.startsWith(QLatin1Char('>')))
            last.remove(0, 1);
        const qsizetype cut = last.indexOf(QRegularExpression(QStringLiteral("[:\\[#]")));
        const QString type = (cut < 0 ? last : last.left(cut)).remove(QLatin1Char('.')).replace(QLatin1String("--"),
            QLatin1String("::"));
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("#([A-Za-z0-9_-]+)")).match(last);
        if (name.hasMatch() && name.captured(1) != control->objectName())
            continue;
        if (type.isEmpty() || type == QLatin1String("*") || control->inherits(type.toLatin1().constData()))
            return true;
    }
    return false;
}

// Whether the style sheets the control is drawn by (its own and those of what it lies in) take the theme's focus
// mark away: one whose rule for the control sets a border and none that draws a focus of its own. A border a
// sheet gives only to what holds the control (a card's frame) leaves the theme's mark as it is.
bool sheetsHideTheFocus(const QWidget* control)
{
    static const QRegularExpression rule(QStringLiteral("([^{}]*)\\{([^}]*)\\}"));
    bool border = false;
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const QString sheet = w->styleSheet();
        if (sheet.contains(QLatin1String(":focus")))
            return false;
        if (w == control && !sheet.contains(QLatin1Char('{'))) {
            border = border || sheet.contains(QLatin1String("border"));
        } else {
            for (auto it = rule.globalMatch(sheet); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                border = border || (m.captured(2).contains(QLatin1String("border")) && selectorReaches(m.captured(1), control));
            }
        }
        if (w->isWindow())
            break;
    }
    return border;
}

class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* control)
        : QWidget(control)
        , m_control(control)
        , m_view(qobject_cast<QAbstractItemView*>(control) != nullptr)
    {
        setObjectName(QString::fromLatin1(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        control->installEventFilter(this);
        if (m_view)
            qobject_cast<QAbstractItemView*>(control)->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The rows move under the mark (a scroll, another current row, rows come or go): the mark moves with them.
        if (watched != m_control && event->type() == QEvent::Paint && isVisible() && markRect() != m_marked)
            update();
        if (watched == m_control) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::EnabledChange:
                follow();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        m_marked = markRect();
        const QRectF outer = QRectF(m_marked).adjusted(1, 1, -1, -1);
        p.setPen(QPen(m_view ? AppColors::primary : AppColors::onSurface, 2));
        p.drawRoundedRect(outer, m_marked == rect() ? 6 : 4, m_marked == rect() ? 6 : 4);
        if (m_view)
            return;
        p.setPen(QPen(Qt::white, 2));
        p.drawRoundedRect(outer.adjusted(2, 2, -2, -2), 4, 4);
    }

private:
    // A list marks its current row (across the list where it selects rows), as far as it shows; with no current
    // row in sight, the list itself. A button is marked whole.
    QRect markRect() const
    {
        const auto* view = m_view ? static_cast<const QAbstractItemView*>(m_control) : nullptr;
        const QModelIndex current = view ? view->currentIndex() : QModelIndex();
        if (!current.isValid())
            return rect();
        const QWidget* viewport = view->viewport();
        QRect row = view->visualRect(current);
        const auto* list = qobject_cast<const QListView*>(view);
        if (view->selectionBehavior() == QAbstractItemView::SelectRows
            || (list && list->viewMode() == QListView::ListMode && list->flow() == QListView::TopToBottom))
            row = QRect(0, row.top(), viewport->width(), row.height());
        row = row.intersected(viewport->rect());
        if (row.height() < 8)
            return rect();
        return QRect(viewport->mapTo(m_control, row.topLeft()), row.size());
    }

    void follow()
    {
        setGeometry(m_control->rect());
        // A list always shows the keys are in it; a button only where its sheets took the theme's mark away.
        const bool shown = m_control->hasFocus() && m_control->isEnabled() && (m_view || sheetsHideTheFocus(m_control));
        setVisible(shown);
        if (shown)
            raise();
    }

    QWidget* m_control;
    bool m_view;
    QRect m_marked;
};

} // namespace

void showFocusRing(QWidget* widget)
{
    const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
    // A list of the page (not the list of a combo box's popup, whose current row is its mark).
    const bool view = qobject_cast<QAbstractItemView*>(widget) && !qobject_cast<QComboBox*>(widget->parentWidget())
        && widget->window()->windowType() != Qt::Popup && widget->parentWidget()
        && !qobject_cast<QComboBox*>(widget->parentWidget()->parentWidget());
    if (!button && !view)
        return;
    if (widget->findChild<QWidget*>(QString::fromLatin1(kRingName), Qt::FindDirectChildrenOnly))
        return;
    new FocusRing(widget);
}

} // namespace widgets
