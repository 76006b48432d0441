/*
 * Builds one page that holds many kinds of themed widgets and saves two pictures of it per
 * language, palette and scale: first with an error bar, then with an info bar. No pixels are
 * compared; the checks are that the window gets exposed and that the pictures are written. Colours
 * and theme must be applied before the page is built, because its icons take their colours from
 * the static AppColors during construction. The pictures are grabbed from the page, which includes
 * the bar as its child.
 */
#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/test_environment.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using l10n::TextKey;
using theme::AppTheme;
using widgets::IconProvider;

namespace {

QString screenshotFolder()
{
    return testing_support::TestEnvironment::pictureFolder(QStringLiteral("theme"));
}

// A small page in the shapes the screens use: an app bar, a card with a form, the button kinds, a list.
std::unique_ptr<QWidget> samplePage(const QString& code)
{
    const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(code);
    // Captures the catalogue by reference, which is fine because the lambda is used only while
    // this function runs. The widgets receive finished texts, so the page would not follow a later
    // change of language.
    const auto t = [&s](TextKey key) { return s.text(key); };
    // The page owns the whole tree. Widgets made below with a bare new get their parent when they
    // are added to a layout that belongs to the page or the card.
    auto page = std::make_unique<QWidget>();
    // Child widgets inherit the direction, so setting it here mirrors the layouts of the whole
    // page.
    page->setLayoutDirection(s.direction());
    page->setAutoFillBackground(true);
    page->resize(900, 780);
    auto* root = new QVBoxLayout(page.get());
    // No margins at this level, so the app bar reaches the window's edges; the body below brings
    // its own 16 pixels.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QFrame;
    // Dynamic properties like this one can be matched by style sheet selectors. They are set
    // before the page is first shown; changing one on a widget already styled would need a
    // repolish to take effect.
    bar->setProperty("role", QStringLiteral("appBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton;
    // An icon is a finished drawing that the layout direction does not turn round, so the
    // direction is passed explicitly. Without it the back arrow would point the wrong way in a
    // right-to-left page.
    back->setIcon(IconProvider::icon(QStringLiteral("arrow_back"), AppColors::onPrimary, 24, s.direction()));
    back->setIconSize(QSize(24, 24));
    auto* title = new QLabel(t(TextKey::appName));
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* logout = new QToolButton;
    logout->setIcon(IconProvider::icon(QStringLiteral("logout"), AppColors::onPrimary, 24, s.direction()));
    logout->setIconSize(QSize(24, 24));
    barLayout->addWidget(back);
    // The title takes the spare width, which pushes the logout button to the far end.
    barLayout->addWidget(title, 1);
    barLayout->addWidget(logout);
    root->addWidget(bar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    // The body gets the height that the app bar leaves.
    root->addLayout(body, 1);

    auto* card = new QFrame;
    card->setProperty("card", true);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(8);
    auto* heading = new QHBoxLayout;
    auto* medical = new QLabel;
    // The pixmap is drawn now, in the primary colour of this moment; applying another palette
    // later would not recolour it.
    medical->setPixmap(IconProvider::icon(QStringLiteral("medical_services"), AppColors::primary).pixmap(32, 32));
    auto* loginTitle = new QLabel(t(TextKey::loginTitle));
    loginTitle->setProperty("textStyle", QStringLiteral("headline"));
    heading->addWidget(medical);
    heading->addWidget(loginTitle, 1);
    form->addLayout(heading);
    auto* subtitle = new QLabel(t(TextKey::loginSubtitle));
    subtitle->setProperty("textStyle", QStringLiteral("caption"));
    form->addWidget(subtitle);
    // An empty field next to a filled one, to show both looks. This one is also the first
    // TextField in the page, which the test finds and focuses, so another field placed before it
    // would take the focus in the pictures.
    auto* email = new widgets::TextField(t(TextKey::email));
    form->addWidget(email);
    auto* name = new widgets::TextField(t(TextKey::fullName));
    name->setText(QStringLiteral("Sara"));
    form->addWidget(name);
    auto* password = new QLineEdit(QStringLiteral("secret"));
    password->setEchoMode(QLineEdit::Password);
    // The error look is set directly, with no validation behind it, and goes with the error label
    // below.
    password->setProperty("error", true);
    password->addAction(
        IconProvider::icon(QStringLiteral("visibility_off"), AppColors::onSurface, 20), QLineEdit::TrailingPosition);
    form->addWidget(password);
    auto* error = new QLabel(t(TextKey::loginError));
    error->setProperty("textStyle", QStringLiteral("error"));
    form->addWidget(error);
    auto* clinic = new QComboBox;
    // Adding items to an empty combo box selects the first, so the picture shows the general
    // clinic.
    clinic->addItems({ t(TextKey::generalClinic), t(TextKey::dentalClinic) });
    form->addWidget(clinic);
    auto* divider = new QFrame;
    divider->setProperty("role", QStringLiteral("divider"));
    form->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    // The next buttons differ by the variant property: none for the main button, then outlined and
    // text. The stretch between them moves the text button to the far end.
    auto* signIn = new QPushButton(t(TextKey::loginButton));
    signIn->setIcon(IconProvider::icon(QStringLiteral("login"), AppColors::onPrimary, 20, s.direction()));
    auto* cancel = new QPushButton(t(TextKey::cancel));
    cancel->setProperty("variant", QStringLiteral("outlined"));
    auto* other = new QPushButton(t(TextKey::switchClinic));
    other->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(signIn);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(other);
    form->addLayout(buttons);
    auto* more = new QHBoxLayout;
    auto* disabled = new QPushButton(t(TextKey::save));
    // The disabled and the busy button stand side by side, two states in which a button is not
    // ready to be used.
    disabled->setEnabled(false);
    more->addWidget(disabled);
    auto* busy = new widgets::BusyButton(t(TextKey::connect));
    busy->setBusy(true);
    more->addWidget(busy);
    more->addStretch();
    form->addLayout(more);
    auto* icons = new QHBoxLayout;
    // A mix of icons that point and icons that do not. In a right-to-left page arrow_back must
    // turn round while home stays as drawn, although all of them get the same direction.
    for (const char* icon : { "home", "medical_services", "arrow_back", "chevron_right", "sentiment_satisfied",
             "visibility", "swap_horiz", "event", "payments", "person" }) {
        auto* label = new QLabel;
        label->setPixmap(
            IconProvider::icon(QString::fromLatin1(icon), AppColors::primary, 24, s.direction()).pixmap(24, 24));
        icons->addWidget(label);
    }
    icons->addStretch();
    form->addLayout(icons);
    // Takes up the spare height, so the rows above keep their natural size and stay at the top of
    // the card.
    form->addStretch();
    // With stretch 3 here and 2 for the side column, the card gets about three fifths of the width
    // as far as minimum sizes allow.
    body->addWidget(card, 3);

    auto* side = new QVBoxLayout;
    auto* search = new QLineEdit;
    search->setPlaceholderText(t(TextKey::searchPatients));
    search->addAction(
        IconProvider::icon(QStringLiteral("search"), AppColors::onSurface, 20), QLineEdit::LeadingPosition);
    side->addWidget(search);
    // A view does not take ownership of its model, so the page is made the parent and deletes it.
    auto* model = new QStandardItemModel(0, 2, page.get());
    model->setHorizontalHeaderLabels({ t(TextKey::patientNameLabel), t(TextKey::phone) });
    // The first element names std::pair and so fixes the type of the list; the second is converted
    // to the same pair of C strings.
    for (const auto& [name, phone] : { std::pair { "Sara", "0750 123 4567" }, { "Ali", "0770 765 4321" } })
        model->appendRow({ new QStandardItem(QString::fromUtf8(name)), new QStandardItem(QString::fromUtf8(phone)) });
    auto* table = new QTableView;
    table->setModel(model);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Needs the model to be set already. It puts the look of a selected row next to an unselected
    // one.
    table->selectRow(0);
    side->addWidget(table, 1);
    auto* tabs = new QTabBar;
    tabs->addTab(t(TextKey::today));
    tabs->addTab(t(TextKey::thisMonth));
    side->addWidget(tabs);
    auto* toggles = new QHBoxLayout;
    auto* check = new QCheckBox(t(TextKey::registrationEnabled));
    check->setChecked(true);
    toggles->addWidget(check);
    toggles->addWidget(new QCheckBox(t(TextKey::no)));
    side->addLayout(toggles);
    auto* radios = new QHBoxLayout;
    auto* yes = new QRadioButton(t(TextKey::yes));
    yes->setChecked(true);
    radios->addWidget(yes);
    radios->addWidget(new QRadioButton(t(TextKey::no)));
    side->addLayout(radios);
    auto* numbers = new QHBoxLayout;
    auto* age = new QSpinBox;
    // Within the spin box's default range of 0 to 99; a value outside it would be clamped.
    age->setValue(34);
    age->setMinimumWidth(96);
    numbers->addWidget(age);
    // A fixed day instead of the current one, so the pictures do not change from run to run.
    auto* date = new QDateEdit(QDate(2026, 12, 14));
    date->setCalendarPopup(true);
    numbers->addWidget(date, 1);
    side->addLayout(numbers);
    auto* progress = new QProgressBar;
    // The default range is 0 to 100, so the bar is filled to 60 percent.
    progress->setValue(60);
    progress->setTextVisible(false);
    side->addWidget(progress);
    auto* notes = new QPlainTextEdit(t(TextKey::notes));
    // Keeps the text box low, so that the table with its stretch of 1 gets the remaining height.
    notes->setMaximumHeight(72);
    side->addWidget(notes);
    auto* fab = new QToolButton;
    fab->setProperty("variant", QStringLiteral("fab"));
    fab->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::onSecondary, 24));
    fab->setIconSize(QSize(24, 24));
    // Trailing follows the layout direction: the button sits at the right in English and at the
    // left in Arabic.
    side->addWidget(fab, 0, Qt::AlignTrailing);
    body->addLayout(side, 2);
    return page;
}

} // namespace

class ThemeSampleScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    // The style sheet belongs to the application and not to the page, so it is cleared after the
    // last row; otherwise it would also style tests run later in the same process.
    void cleanupTestCase() { qApp->setStyleSheet(QString()); }

    void sampleForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("palette");
        QTest::addColumn<double>("scale");
        // The row's tag becomes part of the picture's file name, so tags must be unique and valid
        // in a file name.
        QTest::newRow("ar") << "ar"
                            << "emerald" << 1.0;
        QTest::newRow("en") << "en"
                            << "emerald" << 1.0;
        // The largest scale is paired with a right-to-left language, and the smallest, below, with
        // English.
        QTest::newRow("ckb-dental-large") << "ckb"
                                          << "dental" << 1.35;
        QTest::newRow("en-ocean-small") << "en"
                                        << "ocean" << 0.9;
    }
    void sampleForm()
    {
        QFETCH(QString, code);
        QFETCH(QString, palette);
        QFETCH(double, scale);
        // Has to come before samplePage, whose icons are drawn in these colours.
        AppColors::apply(theme::paletteById(palette).colors);
        AppTheme::apply(AppTheme::themeFor(code, scale));
        auto page = samplePage(code);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Focus is set once the window is exposed, so that the picture can show the focused look.
        page->findChild<widgets::TextField*>()->setFocus();
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(code);
        widgets::MessageBar::showError(page.get(), s.text(TextKey::somethingWentWrong), 0);
        testing_support::settle(page.get());
        // The row en-ocean-small, for example, gives theme_sample_en-ocean-small.png and, further
        // down, theme_sample_en-ocean-small_info.png.
        const QString file = screenshotFolder() + QStringLiteral("/theme_sample_%1.png").arg(QTest::currentDataTag());
        QVERIFY(page->grab().save(file));
        qInfo().noquote() << "screenshot:" << file;
        // Replaces the error bar on the same page, so the second picture differs mainly in the
        // bar.
        widgets::MessageBar::showInfo(page.get(), s.text(TextKey::upToDate), 0);
        testing_support::settle(page.get());
        QVERIFY(page->grab().save(
            screenshotFolder() + QStringLiteral("/theme_sample_%1_info.png").arg(QTest::currentDataTag())));
    }
};

ORVANE_TEST(ThemeSampleScreenshotTest)
#include "theme_sample_screenshot_test.moc"
