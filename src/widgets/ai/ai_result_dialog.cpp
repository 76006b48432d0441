/*
 * Asks for consent, runs a task that fetches an answer, and shows the answer or an error, all in
 * one modal dialog. The four pages and all the buttons are built once; state() works out from the
 * consent, the running flag and the answer which page applies, and refresh() brings the widgets in
 * line with it. A change to any of those members therefore has to be followed by refresh().
 * Control goes from agree() or Retry to run(), which awaits the task and stores either an answer
 * or an error code.
 */
#include "widgets/ai/ai_result_dialog.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "config/outside_services_settings.h"
#include "l10n/app_strings.h"
#include "platform/system/url_opener.h"
#include "services/ai/ai_exception.h"
#include "theme/app_theme.h"
#include "utils/readable_ink.h"
#include "widgets/ai/ai_formatted_text.h"
#include "widgets/icon_provider.h"
#include "widgets/progress_ring.h"
#include "widgets/stroke_room.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace widgets {

namespace {

constexpr QRgb kWarningOrange = AppColors::kWarningInk;

QLabel* aiDialogIcon(const QString& name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(IconProvider::icon(name, colour, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QPushButton* aiDialogButton(const QString& objectName, const QString& text, QWidget* parent, bool primary = false)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    if (!primary)
        button->setProperty("variant", QStringLiteral("text"));
    return button;
}

} // namespace

QWidget* makeAiDisclaimerStrip(const l10n::AppStrings& strings, QWidget* parent)
{
    auto* strip = new QFrame(parent);
    strip->setObjectName(QStringLiteral("aiDisclaimerStrip"));
    const QColor orange = QColor::fromRgba(kWarningOrange);
    // The selector names this frame so that the background and rounding do not spread to the
    // labels inside it. HexArgb keeps the 12% opacity, which the default colour name would drop.
    strip->setStyleSheet(QStringLiteral("QFrame#aiDisclaimerStrip { background: %1; border-radius: 8px; }")
                             .arg(AppColors::withOpacity(orange, 0.12).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(aiDialogIcon(QStringLiteral("info_outline"), orange, 16, strip), 0, Qt::AlignTop);
    auto* text = new QLabel(strings.aiDisclaimer(), strip);
    text->setObjectName(QStringLiteral("aiDisclaimerText"));
    text->setWordWrap(true);
    QFont small = text->font();
    small.setPixelSize(11);
    text->setFont(small);
    // The strip is translucent, so the ink is matched against the colour the eye meets, orange at
    // 12% over the card, and not against the orange itself.
    const QColor ink = utils::readableInk(
        orange, AppColors::compositeOver(AppColors::withOpacity(orange, 0.12), AppColors::cardBackground), utils::kTextContrast);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    row->addWidget(text, 1);
    return strip;
}

AiResultDialog::AiResultDialog(const l10n::AppStrings& strings, QString title, QString iconName, Task task,
                               QWidget* parent)
    : QDialog(parent), m_strings(strings), m_task(std::move(task))
{
    setObjectName(QStringLiteral("aiResultDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(title);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(aiDialogIcon(iconName, AppColors::primary, 24, this));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("aiResultTitle"));
    titleLabel->setProperty("textStyle", QStringLiteral("title"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleRow->addWidget(titleLabel, 1);

    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);

    // Not consented.
    auto* consent = new QWidget(content);
    auto* consentColumn = new QVBoxLayout(consent);
    consentColumn->setContentsMargins(0, 0, 0, 0);
    consentColumn->setSpacing(8);
    auto* consentTitle = new QLabel(strings.aiDataSharingTitle(), consent);
    consentTitle->setObjectName(QStringLiteral("aiConsentTitle"));
    consentTitle->setWordWrap(true);
    consentTitle->setFont(bold);
    auto* consentBody = new QLabel(Brand::inText(strings.aiDataSharingBody(), strings), consent);
    consentBody->setObjectName(QStringLiteral("aiConsentBody"));
    consentBody->setWordWrap(true);
    giveStrokeRoom(consentBody);
    consentColumn->addWidget(consentTitle);
    consentColumn->addWidget(consentBody);
    consentColumn->addStretch(1);

    // Generating.
    auto* progress = new QWidget(content);
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->setContentsMargins(0, 24, 0, 24);
    progressColumn->setSpacing(12);
    progressColumn->addWidget(new ProgressRing(progress, 32), 0, Qt::AlignHCenter);
    auto* generatingText = new QLabel(strings.aiGenerating(), progress);
    generatingText->setAlignment(Qt::AlignCenter);
    generatingText->setWordWrap(true);
    progressColumn->addWidget(generatingText);

    // Error.
    auto* failure = new QWidget(content);
    auto* failureRow = new QHBoxLayout(failure);
    failureRow->setContentsMargins(0, 8, 0, 8);
    failureRow->setSpacing(10);
    failureRow->addWidget(aiDialogIcon(QStringLiteral("error_outline"), theme::AppTheme::errorColor(), 24, failure), 0,
                          Qt::AlignTop);
    m_errorLabel = new QLabel(failure);
    m_errorLabel->setObjectName(QStringLiteral("aiErrorText"));
    m_errorLabel->setWordWrap(true);
    failureRow->addWidget(m_errorLabel, 1);

    // Answer.
    auto* answer = new QWidget(content);
    auto* answerColumn = new QVBoxLayout(answer);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(12);
    m_answerScroll = new QScrollArea(answer);
    m_answerScroll->setObjectName(QStringLiteral("aiAnswerScroll"));
    // The text widget follows the viewport's width and wraps to it, which is why the horizontal
    // bar can stay off.
    m_answerScroll->setWidgetResizable(true);
    m_answerScroll->setFrameShape(QFrame::NoFrame);
    m_answerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_answerScroll->setMaximumHeight(kAnswerMaxHeight);
    answerColumn->addWidget(m_answerScroll, 1);
    answerColumn->addWidget(makeAiDisclaimerStrip(strings, answer));

    // Only the state's page is shown, so the dialog is as tall as that page.
    m_pages = {consent, progress, failure, answer};
    // refresh() shows the page whose index equals the state's number, so the order of m_pages has
    // to follow the order of the State values.
    for (QWidget* page : m_pages)
        contentColumn->addWidget(page);

    m_cancel = aiDialogButton(QStringLiteral("aiCancel"), strings.cancel(), this);
    m_agree = aiDialogButton(QStringLiteral("aiAgree"), strings.agreeAndContinue(), this, true);
    m_retry = aiDialogButton(QStringLiteral("aiRetry"), strings.retry(), this, true);
    m_report = aiDialogButton(QStringLiteral("aiReport"), strings.reportAiOutput(), this);
    m_copy = aiDialogButton(QStringLiteral("aiCopy"), strings.copy(), this);
    m_close = aiDialogButton(QStringLiteral("aiClose"), strings.close(), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_agree, &QPushButton::clicked, this, &AiResultDialog::agree);
    connect(m_retry, &QPushButton::clicked, this, [this] { run(); });
    connect(m_copy, &QPushButton::clicked, this, &AiResultDialog::copy);
    // One period for the mark however often Copy is pressed during it, so no earlier press can end a mark
    // shown later.
    m_copiedMark = new QTimer(this);
    m_copiedMark->setSingleShot(true);
    m_copiedMark->setTimerType(Qt::PreciseTimer);
    m_copiedMark->setInterval(kCopiedMs);
    // A single-shot timer is already inactive when it fires, so copied() is false in this refresh
    // and the button gets its normal label and icon back.
    connect(m_copiedMark, &QTimer::timeout, this, [this] { refresh(); });
    connect(m_report, &QPushButton::clicked, this, &AiResultDialog::report);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (QPushButton* button : {m_cancel, m_agree, m_report, m_copy, m_retry, m_close})
        buttons->addWidget(button);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    column->addLayout(titleRow);
    column->addWidget(content, 1);
    column->addLayout(buttons);
    // Keeps the dialog at its layout's size hint, so it grows and shrinks as pages and buttons are
    // shown or hidden, and cannot be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Comes last because it touches the pages, the buttons and the timer, which must all exist by
    // then.
    refresh();
}

AiResultDialog* AiResultDialog::open(QWidget* parent, const l10n::AppStrings& strings, QString title,
                                     QString iconName, Task task)
{
    auto* dialog = new AiResultDialog(strings, std::move(title), std::move(iconName), std::move(task), parent);
    // Cancel and Close end in reject(), which with this attribute also deletes the dialog. The
    // returned pointer is therefore good only until the dialog closes, and a caller that keeps it
    // longer needs a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
    return dialog;
}

// The order of the checks matters. Consent comes first, then a running task, and what is left with
// no answer counts as an error. The error page does not flash up after consent, because run() sets
// m_generating before its first refresh().
AiResultDialog::State AiResultDialog::state() const
{
    if (!m_consented)
        return State::notConsented;
    if (m_generating)
        return State::generating;
    if (m_answer)
        return State::answer;
    return State::error;
}

QString AiResultDialog::errorText() const
{
    // An unset code equals neither name, so it ends in the general message, as does the text of an
    // unexpected exception.
    if (m_errorCode == QLatin1String("NO_KEY"))
        return m_strings.aiNoKey();
    if (m_errorCode == QLatin1String("NO_DATA"))
        return m_strings.aiNoData();
    return m_strings.aiError();
}

// Gives "mailto:recipient?subject=..." and nothing more: no part of the answer is put in the
// message.
QUrl AiResultDialog::reportLink(const QString& recipient)
{
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    link.setPath(recipient);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), kReportSubject);
    link.setQuery(query);
    return link;
}

void AiResultDialog::agree()
{
    m_consented = true;
    run();
}

// A QCoro task starts at once and carries on when the returned object is dropped, as agree() and
// the Retry button do. Calls made without consent or during a run return without effect.
QCoro::Task<void> AiResultDialog::run()
{
    if (!m_consented || m_generating)
        co_return;
    m_generating = true;
    m_answer.reset();
    m_errorCode.reset();
    refresh();
    const QPointer<AiResultDialog> self(this);
    // The copy lives in the coroutine's frame. If the dialog is deleted during the await, m_task
    // goes with it, while the callable and what it captured must last until the task ends.
    const Task task = m_task;
    std::optional<QString> answer;
    std::optional<QString> code;
    try {
        answer = co_await task();
    } catch (const services::AiException& e) {
        // Failures are kept as a code so that the lines after the await still run; an exception
        // that escaped here would leave m_generating set and the progress page up.
        code = e.code();
    } catch (const std::exception& e) {
        code = QString::fromUtf8(e.what());
    }
    // The dialog may have been closed during the await. No member may be touched before this
    // check, which is why the result was gathered in locals.
    if (!self)
        co_return;
    m_answer = answer;
    m_errorCode = code;
    m_generating = false;
    refresh();
}

void AiResultDialog::copy()
{
    if (!m_answer)
        return;
    QGuiApplication::clipboard()->setText(*m_answer);
    // start() on a running timer would begin its period again, so a further press leaves the mark
    // to end when the first press set it to.
    if (!m_copiedMark->isActive())
        m_copiedMark->start();
    refresh();
}

bool AiResultDialog::copied() const
{
    return m_copiedMark->isActive();
}

int AiResultDialog::copiedMsLeft() const
{
    // QTimer gives -1 here when no mark is showing.
    return m_copiedMark->remainingTime();
}

void AiResultDialog::report()
{
    platform::UrlOpener::open(reportLink(OutsideServicesSettings::aiSupportEmail()));
}

QPushButton* AiResultDialog::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

void AiResultDialog::refresh()
{
    const State now = state();
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setVisible(i == qsizetype(now));
    // Pressing Copy and the end of its mark also come through here. Building the text again only
    // when it differs keeps the reader's scroll position.
    if (now == State::answer && (!m_answerText || m_answerText->text() != *m_answer)) {
        m_answerText = new AiFormattedText(*m_answer);
        // The scroll area owns its widget and deletes the previous one here.
        m_answerScroll->setWidget(m_answerText);
        // Measured 12 pixels narrower than the content, then given 4 more in height: a text 100
        // pixels tall gets 104. Beyond kAnswerMaxHeight the area stops growing and scrolls.
        const int height = m_answerText->heightForWidth(kContentWidth - 12);
        m_answerScroll->setFixedHeight(qMin(height + 4, kAnswerMaxHeight));
    }
    if (now == State::error)
        m_errorLabel->setText(errorText());
    m_cancel->setVisible(now == State::notConsented);
    m_agree->setVisible(now == State::notConsented);
    m_retry->setVisible(now == State::error);
    m_report->setVisible(now == State::answer);
    m_copy->setVisible(now == State::answer);
    // Cancel takes the place of Close on the consent page. While the task runs, Close is the only
    // button shown.
    m_close->setVisible(now != State::notConsented);
    m_copy->setText(copied() ? m_strings.copied() : m_strings.copy());
    m_copy->setIcon(IconProvider::icon(
        copied() ? QStringLiteral("check") : QStringLiteral("content_copy"), AppColors::primary, 18));
    // Enter then closes the dialog, unless another button has the focus.
    if (now == State::answer)
        m_close->setDefault(true);
}

} // namespace widgets
