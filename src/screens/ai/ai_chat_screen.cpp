/*
 * Shows a chat about one patient, in which each question goes to the AI service with the
 * conversation so far and the patient's visits. The constructor builds the widgets once and starts
 * loadContext; until that ends, no question can be sent. A question then runs from the input
 * through send to ask, which adds it to the messages, waits for the reply and adds that too. The
 * loading, failure and sending flags decide what is seen and enabled, and refresh turns them into
 * widget states, so it has to be called after a change to any of them.
 */
#include "screens/ai/ai_chat_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/default_clinic_database.h"
#include "services/patients/clinic_visit_service.h"
#include "widgets/ai/ai_formatted_text.h"
#include "widgets/ai/ai_result_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/page_overlay.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"

#include <QDebug>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace screens {

namespace ai_chat_detail {

QLabel* chatIcon(const QString& name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(widgets::IconProvider::icon(name, colour, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace ai_chat_detail



AiChatScreen::AiChatScreen(models::Patient patient, const l10n::AppStrings& strings, cloud::Database database,
                           QWidget* parent)
    : QWidget(parent), m_patient(std::move(patient)), m_strings(strings), m_database(std::move(database))
{
    setObjectName(QStringLiteral("aiChatScreen"));
    setLayoutDirection(strings.direction());
    setAutoFillBackground(true);

    // Title bar.
    auto* titleBar = new QWidget(this);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(12, 10, 16, 10);
    titleRow->setSpacing(10);
    auto* back = new QToolButton(titleBar);
    back->setObjectName(QStringLiteral("aiChatBack"));
    back->setIcon(
        widgets::IconProvider::icon(QStringLiteral("arrow_back"), AppColors::onSurface, 24, strings.direction()));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &AiChatScreen::closeRequested);
    titleRow->addWidget(back);
    titleRow->addWidget(ai_chat_detail::chatIcon(QStringLiteral("smart_toy"), AppColors::primary, 28, titleBar));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(strings.aiChat(), titleBar);
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* name = new QLabel(widgets::inReadingDirection(m_patient.fullName, strings.direction()), titleBar);
    name->setObjectName(QStringLiteral("aiChatPatientName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(11);
    name->setFont(nameFont);
    QPalette muted = name->palette();
    muted.setColor(QPalette::WindowText, AppColors::mutedText);
    name->setPalette(muted);
    titles->addWidget(title);
    titles->addWidget(name);
    titleRow->addLayout(titles, 1);

    // The notice strip: full width, no rounded corners.
    QWidget* strip = widgets::makeAiDisclaimerStrip(strings, this);
    QString square = strip->styleSheet();
    // This looks for the exact text in the strip's style sheet. If the strip writes its radius
    // differently, nothing is replaced and the corners stay round.
    strip->setStyleSheet(square.replace(QStringLiteral("border-radius: 8px;"), QStringLiteral("border-radius: 0;")));

    // Body.
    m_body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    m_spinner = new widgets::ProgressRing(m_body, 32);
    bodyColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_welcome = new QWidget(m_body);
    m_welcome->setObjectName(QStringLiteral("aiChatWelcome"));
    auto* welcomeColumn = new QVBoxLayout(m_welcome);
    welcomeColumn->setContentsMargins(48, 24, 48, 24);
    welcomeColumn->addStretch(1);
    const QColor faint = AppColors::withOpacity(AppColors::primary, 0.5);
    welcomeColumn->addWidget(ai_chat_detail::chatIcon(QStringLiteral("forum"), faint, 64, m_welcome), 0,
                             Qt::AlignHCenter);
    auto* welcomeText = new QLabel(strings.aiChatWelcome(), m_welcome);
    welcomeText->setWordWrap(true);
    welcomeText->setAlignment(Qt::AlignCenter);
    welcomeColumn->addWidget(welcomeText);
    welcomeColumn->addStretch(1);
    bodyColumn->addWidget(m_welcome, 1);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("aiChatMessages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(m_scroll);
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(10);
    // This stretch stays the last item of the column and keeps a short conversation at the top.
    // addBubble and refresh insert just before it and count on it being there.
    m_column->addStretch(1);
    m_scroll->setWidget(list);
    bodyColumn->addWidget(m_scroll, 1);
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(kScrollMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The end is read at every step: the newest bubble may still be growing while the list moves.
    m_scrollAnimation->setStartValue(0.0);
    // The animation runs over a fraction, not over pixels, so the target may move under way. From
    // 200 with a maximum of 1000, the value 0.5 gives 600; if the maximum has grown to 1200 by the
    // end, the list still stops at 1200.
    m_scrollAnimation->setEndValue(1.0);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        bar->setValue(m_scrollStart + qRound((bar->maximum() - m_scrollStart) * value.toDouble()));
    });

    // The notice of visits that could not be read.
    m_notice = new QFrame(this);
    m_notice->setObjectName(QStringLiteral("aiChatContextNotice"));
    m_notice->setStyleSheet(QStringLiteral("QFrame#aiChatContextNotice { background: %1; }")
                                .arg(AppColors::withOpacity(AppColors::errorInk, 0.08).name(QColor::HexArgb)));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(16, 8, 16, 8);
    auto* noticeText = new QLabel(strings.aiChatContextFailed(), m_notice);
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeText, 1);
    auto* retry = new QPushButton(strings.retry(), m_notice);
    retry->setObjectName(QStringLiteral("aiChatRetryContext"));
    connect(retry, &QPushButton::clicked, this, &AiChatScreen::retryContext);
    auto* without = new QPushButton(strings.aiChatContinueWithout(), m_notice);
    without->setObjectName(QStringLiteral("aiChatWithoutContext"));
    without->setProperty("variant", QStringLiteral("text"));
    connect(without, &QPushButton::clicked, this, &AiChatScreen::continueWithoutContext);
    noticeRow->addWidget(without);
    noticeRow->addWidget(retry);

    // Input bar.
    auto* inputBar = new QWidget(this);
    auto* inputRow = new QHBoxLayout(inputBar);
    inputRow->setContentsMargins(16, 8, 16, 12);
    inputRow->setSpacing(8);
    m_input = new QPlainTextEdit(inputBar);
    m_input->setObjectName(QStringLiteral("aiChatInput"));
    m_input->setPlaceholderText(strings.aiChatHint());
    // Tab moves on to the next widget instead of putting a tab into the question.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees Enter before the field does, which would otherwise start a new line.
    m_input->installEventFilter(this);
    connect(m_input, &QPlainTextEdit::textChanged, this, &AiChatScreen::fitInput);
    m_send = new QToolButton(inputBar);
    m_send->setObjectName(QStringLiteral("aiChatSend"));
    m_send->setToolTip(strings.send());
    m_send->setIcon(widgets::IconProvider::icon(QStringLiteral("send"), AppColors::primary, 24, strings.direction()));
    m_send->setIconSize(QSize(24, 24));
    m_send->setAutoRaise(true);
    connect(m_send, &QToolButton::clicked, this, &AiChatScreen::send);
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(m_send, 0, Qt::AlignBottom);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(titleBar);
    root->addWidget(strip);
    root->addWidget(m_body, 1);
    root->addWidget(m_notice);
    root->addWidget(inputBar);

    // These calls come last because they use the widgets made above. refresh also runs inside
    // loadContext, before its first wait.
    fitInput();
    refresh();
    loadContext();
}

AiChatScreen::~AiChatScreen() = default;

// The overlay is the screen's parent, so taking down the overlay deletes the screen as well. A
// read or reply still under way then finds its QPointer empty and stops.
AiChatScreen* AiChatScreen::openOver(QWidget* anchor, models::Patient patient, const l10n::AppStrings& strings)
{
    auto* overlay = new widgets::PageOverlay(anchor->window(), QStringLiteral("aiChatPage"));
    auto* screen = new AiChatScreen(std::move(patient), strings, services::defaultClinicDatabase(), overlay);
    overlay->layout()->addWidget(screen);
    connect(screen, &AiChatScreen::closeRequested, overlay, [overlay] {
        overlay->hide();
        // Deleted later, not here: the signal comes from a button inside the overlay, whose click
        // is still being handled.
        overlay->deleteLater();
    });
    overlay->show();
    overlay->raise();
    // A disabled field takes no focus, so this does nothing while the visits are still being read;
    // refresh gives the focus once the field opens.
    screen->m_input->setFocus();
    return screen;
}

// Reads the visits and then the items of each, one visit after another, into locals. The members
// change only when everything was read, so a failed run leaves what an earlier one stored.
QCoro::Task<void> AiChatScreen::loadContext()
{
    // Each run takes a new number, and only the latest may store its result. If run 2 starts while
    // run 1 waits, run 1 finds 2 in the member and leaves without touching anything.
    const int run = ++m_contextRun;
    m_loading = true;
    m_contextFailed = false;
    refresh();
    // The screen can be closed during any wait below. Until this pointer has been checked, the
    // code after a wait uses only locals.
    const QPointer<AiChatScreen> self(this);
    const services::VisitService visits = services::clinicVisitService(m_database);
    const QString patientId = m_patient.id;
    const std::optional<int> noLimit;
    QList<models::Visit> read;
    services::AiItemsByVisit items;
    bool failed = false;
    try {
        QCoro::Task<QList<models::Visit>> reading = visits.getVisits(patientId, noLimit);
        read = co_await std::move(reading);
        for (const models::Visit& visit : read) {
            // Such a visit gets no entry in the map, which is different from an entry with an
            // empty list.
            if (!visit.hasStructuredItems)
                continue;
            QCoro::Task<QList<models::VisitItem>> itemsReading = visits.itemsFor(visit);
            QList<models::VisitItem> visitItems = co_await std::move(itemsReading);
            items.insert(visit.id, visitItems);
        }
    } catch (const std::exception& e) {
        // One unreadable visit fails the whole run, even if those before it were read, so the chat
        // does not go on with part of the history unnoticed.
        failed = true;
        qDebug().noquote() << QStringLiteral("[ai_chat] could not read the visits: ") + QString::fromUtf8(e.what());
    }
    // The pointer is tested first, because m_contextRun belongs to the screen and may be gone with
    // it.
    if (!self || run != m_contextRun)
        co_return;
    m_loading = false;
    m_contextFailed = failed;
    if (!failed) {
        m_visits = read;
        m_items = items;
    }
    refresh();
}

void AiChatScreen::retryContext()
{
    if (!m_loading)
        loadContext();
}

// loadContext does not clear this flag. Questions go out with the visits and items as the members
// hold them, which is none if no read has succeeded.
void AiChatScreen::continueWithoutContext()
{
    m_withoutContext = true;
    refresh();
}

void AiChatScreen::send()
{
    const QString question = m_input->toPlainText().trimmed();
    // The Enter key comes here as well as the button, so the conditions are tested again and not
    // left to the disabled widgets. A refused question stays in the field.
    if (question.isEmpty() || m_sending || m_loading || contextFailed())
        return;
    // Nobody awaits this task; the coroutine goes on by itself after send returns. An error that
    // escaped it would reach no one, so ask turns failures into a reply.
    ask(question);
}

// The question is taken by value because a coroutine outlives the call that started it, and a
// reference could dangle after the first wait.
QCoro::Task<void> AiChatScreen::ask(QString question)
{
    const services::AiChatMessage asked(true, question);
    m_messages.append(asked);
    // Set before the wait, this refuses a second question until the reply is in, so questions and
    // answers take turns in m_messages.
    m_sending = true;
    // Clearing emits textChanged, so fitInput also brings the field back to one line.
    m_input->clear();
    addBubble(asked);
    refresh();
    scrollToEnd();

    const QPointer<AiChatScreen> self(this);
    // The history already ends with the new question. This and the copies below live in the
    // coroutine, so they stay valid if the screen is deleted while the service works.
    const QList<services::AiChatMessage> history = m_messages;
    const services::AiItemsByVisit items = m_items;
    const QString language = m_strings.localeCode();
    const models::Patient patient = m_patient;
    const QList<models::Visit> visits = m_visits;
    QString reply;
    bool failed = false;
    bool noKey = false;
    try {
        QCoro::Task<QString> answering = services::AiService::chat(history, items, language, patient, visits);
        reply = co_await std::move(answering);
    } catch (const services::AiException& e) {
        failed = true;
        // Only this code gets the message about a missing key; every other failure gets the
        // general one.
        noKey = e.code() == QLatin1String("NO_KEY");
    } catch (const std::exception&) {
        failed = true;
    }
    // From here on members are used again. If the page was closed meanwhile, the reply is dropped.
    if (!self)
        co_return;
    // The failure stays in the conversation as the model's turn and goes with later questions.
    if (failed)
        reply = noKey ? m_strings.aiNoKey() : m_strings.aiError();
    const services::AiChatMessage answered(false, reply);
    m_messages.append(answered);
    addBubble(answered);
    // The answer was inserted below the thinking row. refresh now removes that row, and the answer
    // moves up into its place.
    m_sending = false;
    refresh();
    scrollToEnd();
}

void AiChatScreen::addBubble(const services::AiChatMessage& message)
{
    // The row needs no parent yet: inserting it into the column at the end gives it one.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new QFrame(row);
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(14, 10, 14, 10);
    if (message.isUser()) {
        bubble->setObjectName(QStringLiteral("aiUserBubble"));
        bubble->setStyleSheet(QStringLiteral("QFrame#aiUserBubble { background: %1; border-radius: 14px; }")
                                  .arg(AppColors::primary.name()));
        widgets::AiFormattedText::Style plain;
        // The user's text is shown as typed, so signs that would be markup in a reply stay
        // visible.
        plain.markup = false;
        plain.color = AppColors::onPrimary;
        plain.lineHeight = 1.4;
        inside->addWidget(new widgets::AiFormattedText(message.text(), plain, bubble));
        // The stretch comes before the bubble here and after it for a reply, which puts the two on
        // opposite sides. A right-to-left layout mirrors both.
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble);
    } else {
        bubble->setObjectName(QStringLiteral("aiModelBubble"));
        bubble->setStyleSheet(QStringLiteral("QFrame#aiModelBubble { background: %1; border: 1px solid %2; "
                                             "border-radius: 14px; }")
                                  .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
        inside->addWidget(new widgets::AiFormattedText(message.text(), bubble));
        rowLayout->addWidget(bubble);
        rowLayout->addStretch(1);
    }
    // A limit, not a fixed width, so a short message keeps a small bubble. fitBubbles has to use
    // the same formula, or bubbles would change width at the first resize.
    bubble->setMaximumWidth(qMax(120, int(width() * kBubbleWidthShare)));
    m_bubbles.append(bubble);
    // With three rows and the stretch the count is 4, so the new row goes in at index 3, just
    // ahead of the stretch.
    m_column->insertWidget(m_column->count() - 1, row);
}

// Works everything out from the flags and the messages, so calling it again without a change does
// no harm. Exactly one of spinner, welcome and message list is shown: the spinner while loading,
// then the welcome until there is a message.
void AiChatScreen::refresh()
{
    m_spinner->setVisible(m_loading);
    m_welcome->setVisible(!m_loading && m_messages.isEmpty());
    m_scroll->setVisible(!m_loading && !m_messages.isEmpty());
    m_notice->setVisible(!m_loading && contextFailed());
    const bool ready = !m_loading && !m_sending && !contextFailed();
    // Read before the field is switched, so focus is given only when it goes from closed to open.
    // Otherwise each refresh would pull the focus from wherever the user had put it.
    const bool wasReady = m_input->isEnabled();
    m_input->setEnabled(ready);
    m_send->setEnabled(ready);
    if (ready && !wasReady && isVisible())
        m_input->setFocus();
    // The test of m_typing keeps a repeated refresh from adding a second thinking row.
    if (m_sending && !m_typing) {
        m_typing = new QWidget;
        m_typing->setObjectName(QStringLiteral("aiChatTyping"));
        auto* row = new QHBoxLayout(m_typing);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new widgets::ProgressRing(m_typing, 16));
        row->addWidget(new QLabel(m_strings.aiThinking(), m_typing));
        row->addStretch(1);
        m_column->insertWidget(m_column->count() - 1, m_typing);
    } else if (!m_sending && m_typing) {
        m_typing->deleteLater();
        // Cleared at once, though the widget goes later, so the next question makes a new row.
        m_typing = nullptr;
    }
}

// From one to four lines, then the field scrolls.
void AiChatScreen::fitInput()
{
    // For a plain text edit the document's height counts lines, wrapped ones included, not pixels.
    const int wanted = int(std::ceil(m_input->document()->size().height()));
    // An empty text still gets one line. With a limit of four, six lines of text give 4 here, and
    // the scroll bar comes on.
    const int lines = qBound(1, wanted, kMaxInputLines);
    // A scroll bar only once the text is longer than the field: a short field has no room for one.
    const Qt::ScrollBarPolicy bar = wanted > kMaxInputLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (m_input->verticalScrollBarPolicy() != bar)
        m_input->setVerticalScrollBarPolicy(bar);
    const int frame = 2 * m_input->frameWidth();
    const int margins = int(2 * m_input->document()->documentMargin()) + m_input->contentsMargins().top()
                        + m_input->contentsMargins().bottom();
    // Adds up the pixels around the text. Two lines of 18 with a frame of 1, a document margin of
    // 4 and no contents margins give 36 + 2 + 8 + 4 = 50.
    const int height = lines * m_input->fontMetrics().lineSpacing() + frame + margins + 4;
    if (m_input->height() != height)
        m_input->setFixedHeight(height);
}

void AiChatScreen::fitBubbles()
{
    // However narrow the window, a bubble may still grow to 120 pixels.
    const int widest = qMax(120, int(width() * kBubbleWidthShare));
    for (QWidget* bubble : std::as_const(m_bubbles))
        bubble->setMaximumWidth(widest);
}

void AiChatScreen::scrollToEnd()
{
    // Waits for the next turn of the event loop, so that the layout can take in the new bubble and
    // the scroll range can grow. With the screen as context, the call is dropped if the screen is
    // deleted first.
    QTimer::singleShot(0, this, [this] {
        if (!m_scroll->isVisible())
            return;
        QScrollBar* bar = m_scroll->verticalScrollBar();
        m_scrollAnimation->stop();
        // Each step counts from this position, so it is set before the start. A call during a
        // running scroll goes on from where the list is now, without a jump.
        m_scrollStart = bar->value();
        m_scrollAnimation->start();
    });
}

void AiChatScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitBubbles();
}

bool AiChatScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift with Enter is left to the field and makes a new line; Enter with any other
        // modifier sends.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // The key is used up even when send refuses, so a plain Enter never adds an empty line
            // to the question.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace screens
