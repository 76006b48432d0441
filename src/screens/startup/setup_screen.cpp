/*
 * Builds the card on which a clinic kind and code are entered, and runs the connection as a
 * coroutine. Enter in the code field and the button both lead to connectClinic, which sets the
 * busy state, clears the old error and starts runConnect with the inputs. On success the screen
 * stays busy while the callback runs; on failure the busy state ends and the source of an error
 * text is stored. The retranslate method rebuilds the texts from this state, so a language change
 * loses neither the choice nor the error.
 */
#include "screens/startup/setup_screen.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "services/tenant_service.h"
#include "widgets/busy_button.h"
#include "widgets/centred_card.h"
#include "widgets/icon_provider.h"
#include "widgets/language_buttons.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {
namespace {

QLabel* centredLabel(int pixelSize, bool bold, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

SetupScreen::SetupScreen(l10n::LocaleProvider& locale, OnConnected onConnected, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_onConnected(std::move(onConnected))
{
    setObjectName(QStringLiteral("setupScreen"));
    auto* card = new QFrame;
    card->setProperty("card", true);
    card->setMaximumWidth(420);
    card->setObjectName(QStringLiteral("setupCard"));
    m_icon = new QLabel(card);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = centredLabel(22, true, card);
    m_subtitle = centredLabel(15, false, card);
    m_subtitle->setProperty("textStyle", QStringLiteral("hint"));
    m_kindLabel = new QLabel(card);
    QFont kindFont = m_kindLabel->font();
    kindFont.setPixelSize(13);
    kindFont.setWeight(QFont::DemiBold);
    m_kindLabel->setFont(kindFont);

    const auto makeKind = [card](const QString& name) {
        auto* button = new QToolButton(card);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(28, 28));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(76);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_medical = makeKind(QStringLiteral("setupKindMedical"));
    m_dental = makeKind(QStringLiteral("setupKindDental"));
    connect(m_medical, &QToolButton::clicked, this, [this] { choose(AppVertical::medical); });
    connect(m_dental, &QToolButton::clicked, this, [this] { choose(AppVertical::dental); });
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(12);
    kinds->addWidget(m_medical);
    kinds->addWidget(m_dental);

    m_code = new widgets::TextField(QString(), card);
    m_code->setObjectName(QStringLiteral("setupCode"));
    m_code->edit()->addAction(widgets::IconProvider::icon(QStringLiteral("vpn_key"),
                                                          AppColors::mutedText, 20),
                              QLineEdit::LeadingPosition);
    // Asks an on-screen keyboard not to capitalise or complete what is typed, since a code is not
    // ordinary prose.
    m_code->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    connect(m_code->edit(), &QLineEdit::returnPressed, this, &SetupScreen::connectClinic);

    m_connect = new widgets::BusyButton(QString(), card);
    m_connect->setObjectName(QStringLiteral("setupConnect"));
    m_connect->setMinimumHeight(48);
    m_connect->setIcon(widgets::IconProvider::icon(QStringLiteral("link"), AppColors::onPrimary, 20));
    connect(m_connect, &QPushButton::clicked, this, &SetupScreen::connectClinic);

    m_languages = new widgets::LanguageButtons(locale, card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 20);
    column->setSpacing(12);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addSpacing(8);
    column->addWidget(m_kindLabel);
    column->addLayout(kinds);
    column->addSpacing(4);
    column->addWidget(m_code);
    column->addWidget(m_connect);
    column->addWidget(m_languages);

    QWidget* centre = widgets::placeCentredCard(this, card);
    centre->setObjectName(QStringLiteral("setupBackground"));
    // The id selector limits the background to this one widget; a rule without it would also reach
    // the card and its children.
    centre->setStyleSheet(QStringLiteral("#setupBackground { background: %1; }").arg(AppColors::cardBackground.name()));

    connect(&m_locale, &l10n::LocaleProvider::changed, this, &SetupScreen::retranslate);
    // The widgets above are created with empty texts, and this call fills them and draws the kind
    // buttons. It has to stay after the creation of each widget it touches.
    retranslate();
}

QToolButton* SetupScreen::kindButton(AppVertical kind) const
{
    // A kind other than dental yields the medical button, in line with refreshKinds, which also
    // tests for dental alone.
    return kind == AppVertical::dental ? m_dental : m_medical;
}

QString SetupScreen::errorText() const
{
    return m_code->errorText();
}

void SetupScreen::retranslate()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_title->setText(s.connectClinic());
    m_subtitle->setText(s.connectClinicSubtitle());
    m_kindLabel->setText(s.clinicType());
    m_medical->setText(s.generalClinic());
    m_dental->setText(s.dentalClinic());
    m_code->setLabel(s.clinicCodeLabel());
    // The stored function is called again with the new strings, which puts the same failure into
    // the new language. When it is empty, the field's error is cleared.
    m_code->setErrorText(m_error ? m_error(s) : QString());
    // The busy text has to be chosen here as well as in setBusy, or a language change during a
    // connection would bring back the idle text.
    m_connect->setText(m_busy ? s.connecting() : s.connect());
    refreshKinds();
}

void SetupScreen::refreshKinds()
{
    const bool dental = m_kind == AppVertical::dental;
    m_icon->setPixmap(widgets::IconProvider::icon(
        dental ? QString::fromLatin1(widgets::IconProvider::kToothIcon) : QStringLiteral("local_hospital"),
        AppColors::primary, 56)
                          .pixmap(56, 56));
    // Sets each visual trait for both outcomes, so one call marks the chosen button (primary
    // colour, bold, 2px border) and the other resets its neighbour (muted colour, 1px border).
    // Colours are written as HexArgb because the chosen background is a tint of 8 percent opacity,
    // and the default name() format would drop the alpha.
    const auto style = [](QToolButton* button, const QString& icon, bool chosen) {
        const QColor fg = chosen ? AppColors::primary : AppColors::mutedText;
        button->setIcon(widgets::IconProvider::icon(icon, fg, 28));
        QFont font = button->font();
        font.setBold(chosen);
        button->setFont(font);
        button->setChecked(chosen);
        button->setProperty("chosen", chosen);
        // Reached with Tab, the card shows a double ring: set apart from the chosen card's plain border.
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: %3px solid %4; border-radius: 12px; }"
                           "QToolButton:focus { border: 6px double %5; }")
                .arg(fg.name(QColor::HexArgb),
                    (chosen ? AppColors::withOpacity(AppColors::primary, 0.08) : AppColors::inputFill)
                        .name(QColor::HexArgb),
                    chosen ? QStringLiteral("2") : QStringLiteral("1"),
                    (chosen ? AppColors::primary : AppColors::divider).name(QColor::HexArgb),
                    AppColors::primary.name(QColor::HexArgb)));
    };
    style(m_medical, QStringLiteral("medical_services"), !dental);
    style(m_dental, QString::fromLatin1(widgets::IconProvider::kToothIcon), dental);
}

void SetupScreen::choose(AppVertical kind)
{
    // Ignored while connecting: runConnect already holds its own copy of the kind, so a change now
    // would show a kind other than the one being connected.
    if (m_busy || kind == m_kind)
        return;
    m_kind = kind;
    refreshKinds();
}

// Keeps the flag and the widgets in step. The flag is what choose, connectClinic and retranslate
// consult, so it should not be changed without going through here.
void SetupScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_connect->setBusy(busy);
    m_connect->setText(busy ? m_locale.strings().connecting() : m_locale.strings().connect());
    m_code->edit()->setReadOnly(busy);
    m_code->setEnabled(!busy);
}

QString SetupScreen::errorTextFor(const QString& code, const l10n::AppStrings& s)
{
    if (code == QLatin1String("NOT_FOUND"))
        return s.codeNotFound();
    if (code == QLatin1String("INVALID"))
        return s.invalidCode();
    // The remaining codes, including the UNEXPECTED that runConnect sets itself, read as a
    // connection problem.
    return s.connectionError();
}

void SetupScreen::connectClinic()
{
    // Enter and the button both arrive here, so a second press during a connection must not start
    // another one.
    if (m_busy)
        return;
    setBusy(true);
    m_error = nullptr;
    m_code->setErrorText(QString());
    // The returned task is not awaited: a QCoro task starts at once and carries on after its
    // handle is dropped. Code and kind are passed by value, so they live in the coroutine itself
    // across its suspensions.
    runConnect(m_code->text(), m_kind);
}

QCoro::Task<void> SetupScreen::runConnect(QString code, AppVertical kind)
{
    // The screen may be destroyed while the coroutine is suspended. This guarded pointer turns
    // null then, and it is checked after the connection and again after a failure before members
    // are used.
    QPointer<SetupScreen> self(this);
    QString failure;
    try {
        co_await services::TenantService::connect(code, kind);
        if (!self)
            co_return;
        // The next start replaces this screen; it stays busy until then.
        const OnConnected onConnected = m_onConnected;
        // The local copy keeps the callback alive in the coroutine even if running it destroys
        // this screen along with m_onConnected. An exception thrown by the callback reaches the
        // handlers below, just like one from the connection.
        if (onConnected)
            co_await onConnected();
        co_return;
    } catch (const services::TenantException& error) {
        qDebug().noquote() << QStringLiteral("[setup] connect failed: ") + error.code();
        failure = error.code();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[setup] unexpected connect error: ") + QString::fromUtf8(error.what()) +
                                  QStringLiteral("\n<no stack trace>");
        failure = QStringLiteral("UNEXPECTED");
    }
    if (!self)
        co_return;
    self->setBusy(false);
    // Captures the failure code by value and not the finished text, so retranslate can still call
    // it after this coroutine has ended. NOT_FOUND, for example, gives codeNotFound() in whichever
    // language is passed in.
    self->m_error = [failure](const l10n::AppStrings& s) { return errorTextFor(failure, s); };
    self->m_code->setErrorText(self->m_error(self->m_locale.strings()));
}

} // namespace screens
