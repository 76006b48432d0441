#include "widgets/field_direction.h"

#include "utils/text_direction.h"

#include <QEvent>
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

// Keeps one field's document in the direction described above; lives as the field's child.
class FieldDirectionFollower final : public QObject {
public:
    static constexpr const char* kName = "fieldDirectionFollower";

    FieldDirectionFollower(QWidget* field, Qt::Alignment alignment)
        : QObject(field)
        , m_field(field)
        , m_alignment(alignment)
        , m_ownAlignment(alignment)
    {
        setObjectName(QString::fromLatin1(kName));
        field->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && event->type() == QEvent::LayoutDirectionChange)
            follow();
        return false;
    }

private:
    void follow()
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

} // namespace

void followFieldDirection(QWidget* field)
{
    QTextDocument* document = documentOf(field);
    if (!document
        || field->findChild<QObject*>(QString::fromLatin1(FieldDirectionFollower::kName), Qt::FindDirectChildrenOnly))
        return;
    const QTextOption option = document->defaultTextOption();
    if (option.textDirection() != Qt::LayoutDirectionAuto || (option.alignment() & Qt::AlignAbsolute))
        return;
    new FieldDirectionFollower(field, option.alignment());
}

} // namespace widgets
