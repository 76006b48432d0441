#pragma once

#include "branding/app_colors.h"
// The small views the patient record repeats: its white cards, captions, empty states, chips and pills.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace screens::record {

inline const QColor kRed = AppColors::errorInk;
inline const QColor kGreen = AppColors::successInk;
inline const QColor kOrange = AppColors::inProgressInk;
inline const QColor kLabPending = AppColors::warningInk;

QString cssColor(const QColor& color);
QString cssColor(const QColor& color, double opacity);

// A full-width white card with rounded corners; its column holds the content.
QFrame* makeCard(QWidget* parent, QVBoxLayout** column, int padding = 24);
// Lines a plain-text label up with the page's reading side, whatever script its text is in.
void alignToReadingSide(QLabel* label);
// A faint upper-case caption.
QLabel* miniLabel(const QString& text, QWidget* parent);
// A large faint icon over a faint text, centred.
QWidget* emptyState(const QString& icon, const QString& text, QWidget* parent);
// A label showing one icon glyph.
QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent);
// A plain text label in a colour, size and weight.
QLabel* textLabel(const QString& text, int size, int weight, const QColor& color, QWidget* parent);
// Chips of one colour that wrap onto more lines.
QWidget* chipWrap(const QStringList& texts, const QColor& color, QWidget* parent);
// A pill-shaped button of the record's header: filled (secondary) or plain (faint on primary).
QPushButton* heroPill(const QString& icon, const QString& label, bool filled, QWidget* parent);

} // namespace screens::record
