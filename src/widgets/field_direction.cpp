#include "widgets/field_direction.h"

#include "utils/text_direction.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

namespace widgets {

namespace {

QTextDocument* documentOf(QWidget* field)
{
    if (auto* edit = qobject_cast<QTextEdit*>(field))
        return edit->document();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->document();
    return nullptr;
}

// A follower lives as its field's child, named so that a field gets one only, and looks again whenever the
// field's direction changes.
class DirectionFollower : public QObject {
public:
    DirectionFollower(QWidget* field, const char* name)
        : QObject(field)
    {
        setObjectName(QString::fromLatin1(name));
        field->installEventFilter(this);
    }

    static bool hasOne(QWidget* field, const char* name)
    {
        return field->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly) != nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::LayoutDirectionChange)
            follow();
        return false;
    }

    virtual void follow() = 0;
};

// Keeps one field's document in the direction described above.
class FieldDirectionFollower final : public DirectionFollower {
public:
    static constexpr const char* kName = "fieldDirectionFollower";

    FieldDirectionFollower(QWidget* field, Qt::Alignment alignment)
        : DirectionFollower(field, kName)
        , m_field(field)
        , m_alignment(alignment)
        , m_ownAlignment(alignment)
    {
        follow();
    }

private:
    void follow() override
    {
        QTextDocument* document = documentOf(m_field);
        if (!document)
            return;
        if (document != m_document) {
            if (m_document)
                disconnect(m_document, nullptr, this, nullptr);
            m_document = document;
            connect(document, &QTextDocument::contentsChanged, this, &FieldDirectionFollower::follow);
        }
        QTextOption option = document->defaultTextOption();
        // Someone else chose the direction or the alignment (the field's own code): theirs stands.
        if (option.textDirection() != m_direction || option.alignment() != m_alignment)
            return;
        // Empty, the plain field's line takes its place from the alignment alone: the side is named outright.
        // With letters, each paragraph stands at the start of its own direction.
        const bool letters = utils::hasStrongLetter(document->toPlainText());
        const Qt::LayoutDirection side = m_field->layoutDirection();
        m_direction = letters ? Qt::LayoutDirectionAuto : side;
        m_alignment = letters ? m_ownAlignment
                              : Qt::AlignAbsolute | (side == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft)
                | (m_ownAlignment & Qt::AlignVertical_Mask);
        if (option.textDirection() == m_direction && option.alignment() == m_alignment)
            return;
        option.setTextDirection(m_direction);
        option.setAlignment(m_alignment);
        document->setDefaultTextOption(option);
    }

    QWidget* m_field;
    QPointer<QTextDocument> m_document;
    // What this follower last set, and the alignment the field had before it.
    Qt::LayoutDirection m_direction = Qt::LayoutDirectionAuto;
    Qt::Alignment m_alignment;
    Qt::Alignment m_ownAlignment;
};

// The one-line field's follower. Empty, the toolkit puts the line's cursor on the keyboard's side (the left
// with an English keyboard in an Arabic form) while the placeholder stands on the screen's: the alignment
// names the screen's side outright until a letter is typed, then the field's own leading alignment lets the
// text stand at the start of its own direction again.
class LineDirectionFollower final : public DirectionFollower {
public:
    static constexpr const char* kName = "lineDirectionFollower";

    explicit LineDirectionFollower(QLineEdit* field)
        : DirectionFollower(field, kName)
        , m_field(field)
        , m_ownAlignment(field->alignment())
        , m_alignment(field->alignment())
    {
        connect(field, &QLineEdit::textChanged, this, &LineDirectionFollower::follow);
        follow();
    }

private:
    void follow() override
    {
        // The field's own code aligned it since: theirs stands.
        if (m_field->alignment() != m_alignment)
            return;
        const Qt::Alignment wanted = utils::hasStrongLetter(m_field->text())
            ? m_ownAlignment
            : Qt::AlignAbsolute | (m_field->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft)
                | (m_ownAlignment & Qt::AlignVertical_Mask);
        if (wanted == m_alignment)
            return;
        m_field->setAlignment(wanted);
        m_alignment = m_field->alignment();
    }

    QLineEdit* m_field;
    Qt::Alignment m_ownAlignment;
    Qt::Alignment m_alignment; // what this follower last set
};

// A one-line field left at the toolkit's leading alignment; a spin box's line belongs to the spin box.
bool followsLineDirection(QLineEdit* line)
{
    if (!line || qobject_cast<QAbstractSpinBox*>(line->parentWidget())
        || DirectionFollower::hasOne(line, LineDirectionFollower::kName))
        return false;
    return (line->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft;
}

} // namespace

void followFieldDirection(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (followsLineDirection(line))
            new LineDirectionFollower(line);
        return;
    }
    QTextDocument* document = documentOf(field);
    if (!document || DirectionFollower::hasOne(field, FieldDirectionFollower::kName))
        return;
    const QTextOption option = document->defaultTextOption();
    if (option.textDirection() != Qt::LayoutDirectionAuto || (option.alignment() & Qt::AlignAbsolute))
        return;
    new FieldDirectionFollower(field, option.alignment());
}

} // namespace widgets
