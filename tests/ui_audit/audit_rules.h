#pragma once
// The audit's rules beyond the plain geometry of layout_audit.cpp, one file each: a grid under its header
// (grid_rule.cpp), sideways strips and their arrows (strip_rule.cpp), a dialog's message in sight and a
// pane's last paragraph whole (message_rule.cpp), fields and paragraphs in their reading direction
// (direction_rule.cpp) and Latin words in right-to-left screens (latin_rule.cpp), icons in their button's colour and
// check boxes without a visible box (icon_rule.cpp), text too faint for its ground (contrast_rule.cpp) and a
// default button that moves while the person types (moving_button_rule.cpp) and amounts whose currency reads
// before their digits (amount_run_rule.cpp).

#include "ui_audit/layout_audit.h"

#include <QList>
#include <QRect>
#include <functional>

class QImage;
class QWidget;

namespace uiaudit {

struct RuleScope {
    QWidget* window;
    bool rightToLeft;
    const QImage* shot; // the window as painted
};

// Each looks at one visible widget and adds what it finds.
void checkGridUnderHeader(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// Answers true when w is a sideways strip (its other checks are then this rule's).
bool checkStrip(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// A row of a menu that scrolls up and down, cut by its edge (strip_rule.cpp).
void checkWholeRows(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkMessageInSight(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// The last paragraph of a pane cut by the pane's edge, shown whole only by scrolling (message_rule.cpp).
void checkLastParagraphWhole(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkFieldDirection(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkParagraphDirection(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkLatinWords(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkIconOnItsButton(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
void checkBoxSeen(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// Text against what is behind it, as painted (contrast_rule.cpp).
void checkContrast(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// An amount with its currency laid out as one left-to-right run inside right-to-left text (amount_run_rule.cpp).
void checkAmountRuns(QWidget* w, const RuleScope& scope, QList<Fault>& faults);
// The window's own title in the interface's language (latin_rule.cpp).
void checkWindowTitle(QWidget* window, const RuleScope& scope, QList<Fault>& faults);

// While a person types in each field of a dialog in turn, its default button stays where it stood
// (moving_button_rule.cpp). settle waits for the dialog to settle after each edit.
QList<Fault> defaultButtonStays(QWidget* dialog, const std::function<void()>& settle);

// Every button and list of the window reached with Tab shows that it has the focus (focus_rule.cpp). settle
// waits for the window to settle after each move of the focus.
QList<Fault> focusSeen(QWidget* window, const std::function<void()>& settle);

// After a person's edit: every sideways strip of the window is where it was before it. edit makes the change;
// settle waits for the window to settle after it.
QList<Fault> stripsKeptTheirPlace(
    QWidget* window, const std::function<void()>& edit, const std::function<void()>& settle);

// Whether w is, or lies in, a field meant to read left to right (a time, a phone number, a code).
bool inLeftToRightField(const QWidget* w);

// The part of rect (given in w's coordinates) that shows in the window, in the window's coordinates: clipped
// by w and every widget it lies in.
QRect visiblePart(const QWidget* w, const QRect& rect, const QWidget* window);

} // namespace uiaudit
