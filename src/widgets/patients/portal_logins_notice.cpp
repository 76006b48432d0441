/*
 * Lists newly made portal logins in a window that does not block the rest of the application, with
 * a send button for each login that has a password. showFor keeps one notice per top-level window:
 * it finds or creates it, adds the rows, then shows and raises it. Later batches join the same
 * list through add, which refits the dialog after its rows are in place, and showEvent fits it
 * once more.
 */
#include "widgets/patients/portal_logins_notice.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/patients/contact_service.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/patients/portal_credentials_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

// Returns at once, without waiting for the user. The notice deletes itself on close, so a caller
// that keeps the pointer should guard it with a QPointer.
PortalLoginsNotice* PortalLoginsNotice::showFor(
    QWidget* anchor, const l10n::AppStrings& strings, const QList<services::MadePortalLogin>& logins)
{
    if (!anchor)
        return nullptr;
    // The parent is the top-level window rather than the anchor, so the passwords stay readable
    // when the anchor itself goes away.
    QWidget* window = anchor->window();
    // Direct children only: a notice that belongs to another dialog nested under this window is
    // not picked up.
    auto* notice = window->findChild<PortalLoginsNotice*>(QString(), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new PortalLoginsNotice(strings, window);
        notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    notice->add(logins);
    notice->show();
    notice->raise();
    return notice;
}

// Builds the frame with an empty list. m_rows and m_scroll are set here because add puts rows in
// the one and measures the other.
PortalLoginsNotice::PortalLoginsNotice(const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent)
    , m_strings(s)
    , m_rows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("portalLoginsNotice"));
    setWindowTitle(s.portalLoginsMadeTitle());
    setLayoutDirection(s.direction());
    setModal(false);
    auto* title = new QLabel(s.portalLoginsMadeTitle(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* body = new QLabel(s.portalLoginsMadeBody(), this);
    body->setWordWrap(true);

    auto* list = new QWidget;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    // This gives m_rows its owner, as it was created without a parent. The stretch after it keeps
    // a few rows at the top when the area is taller than they are.
    listColumn->addLayout(m_rows);
    listColumn->addStretch(1);
    m_scroll = new QScrollArea(this);
    // The list already has its layout here; QScrollArea needs it set before the widget is handed
    // over.
    m_scroll->setWidget(list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);

    auto* close = new QPushButton(s.close(), this);
    close->setObjectName(QStringLiteral("portalLoginsClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(body);
    column->addSpacing(16);
    // The stretch gives all spare height to the list, so title, text and button keep theirs when
    // the dialog is enlarged.
    column->addWidget(m_scroll, 1);
    column->addSpacing(16);
    column->addLayout(buttons);
    setDialogMinimumWidth(this, 420);
}

// Appends one row per login, below those already listed. Nothing is compared with earlier entries,
// so a login passed twice appears twice.
void PortalLoginsNotice::add(const QList<services::MadePortalLogin>& logins)
{
    const l10n::AppStrings& s = m_strings;
    for (const services::MadePortalLogin& login : logins) {
        m_logins.append(login);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* name = new QLabel(login.fullName);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        lines->addWidget(name);
        lines->addWidget(new QLabel(s.phone() + QStringLiteral(": ") + services::ContactService::shown(login.phone)));
        // A login without a password gets the kept-password text and no send button, since there
        // is nothing to put in a message.
        auto* password = new QLabel(login.password ? s.portalPassword() + QStringLiteral(": ") + *login.password
                                                   : s.portalLoginKeptPassword());
        password->setObjectName(QStringLiteral("portalLoginPassword"));
        password->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(password);
        row->addLayout(lines, 1);
        if (login.password) {
            auto* send = new QPushButton(s.sendWhatsApp());
            send->setIcon(IconProvider::icon(QStringLiteral("send"), AppColors::onPrimary, 18, s.direction()));
            // Composed now, not on the click, so the button sends the text as it stood when the
            // row was made.
            const QString message = PortalCredentialsPrompt::composeMessage(
                s, login.fullName, login.phone, *login.password, QStringLiteral("[portal]"));
            const QString phone = login.phone;
            // The lambda holds its own copies because login refers into the caller's list, which
            // may be gone by the click. The notice stays open and the button enabled, so the
            // message can be sent again.
            connect(send, &QPushButton::clicked, this,
                    [phone, message] { services::ContactService().whatsapp(phone, message); });
            row->addWidget(send, 0, Qt::AlignTop);
        }
        // Attached last: the labels and button were made without a parent and get one when their
        // row joins the list's layout.
        m_rows->addLayout(row);
    }
    // Every patient the window has room for shows at once, each row as wide as its send button needs (a
    // narrower list would hide the buttons past a sideways scroll bar); more rows scroll.
    fitDialogToContent(this, m_scroll);
}

void PortalLoginsNotice::showEvent(QShowEvent* event)
{
    // Shown, the rows wear the style's fonts: measured again, the send buttons stay in sight.
    fitDialogToContent(this, m_scroll);
    QDialog::showEvent(event);
}

} // namespace widgets
