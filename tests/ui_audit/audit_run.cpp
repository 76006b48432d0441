#include "ui_audit/audit_run.h"

#include "app/window_start.h"
#include "support/settle.h"
#include "ui_audit/audit_clinic.h"
#include "ui_audit/audit_rules.h"
#include "ui_audit/audited_screen.h"
#include "ui_audit/layout_audit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace uiaudit {

namespace {

// A screen is looked at once it has settled (testing_support::settle); fixed waits of tens of milliseconds per
// case were most of the audit's time.

const QStringList kLanguages{QStringLiteral("ku"), QStringLiteral("ckb"), QStringLiteral("ar"), QStringLiteral("en")};

QString sizeName(const QSize& s)
{
    if (s.isEmpty())
        return QStringLiteral("smallest");
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// A dialog shrunk as far as it lets itself be: the case after its last window size.
const AuditCase kSmallestDialog { QSize(0, 0) };

// Adds the time from its making to its end to a figure.
class Timed {
public:
    explicit Timed(double& figure) : m_figure(figure) { m_clock.start(); }
    ~Timed() { m_figure += double(m_clock.nsecsElapsed()) / 1e9; }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    double& m_figure;
    QElapsedTimer m_clock;
};

// Screenshots are written by a thread of their own while the audit goes on: encoding hundreds of window-sized
// pictures was a good part of the run. PNG at zlib's fastest level: a tenth of the size of uncompressed ones.
class ShotWriter {
public:
    ShotWriter() { m_pool.setMaxThreadCount(1); }
    ~ShotWriter() { m_pool.waitForDone(); }

    void write(QImage image, QString file)
    {
        // A few pictures wait at most: each holds a window's worth of memory.
        while (m_waiting.load() >= kMostWaiting)
            QThread::msleep(1);
        ++m_waiting;
        m_pool.start([this, image = std::move(image), file = std::move(file)] {
            QElapsedTimer clock;
            clock.start();
            image.save(file, "PNG", kPngQuality);
            m_nsecs.fetch_add(clock.nsecsElapsed());
            --m_waiting;
        });
    }

    // Waits for the pictures still being written; answers the seconds the thread spent writing.
    double finish()
    {
        m_pool.waitForDone();
        return double(m_nsecs.load()) / 1e9;
    }

private:
    static constexpr int kPngQuality = 80; // Qt's quality 80 = zlib level 1
    static constexpr int kMostWaiting = 8;
    QThreadPool m_pool;
    std::atomic<qint64> m_nsecs{0};
    std::atomic<int> m_waiting{0};
};

struct Look {
    QList<Fault> faults;
    QImage shot;
};

class Runner {
public:
    explicit Runner(const AuditOptions& options) : m_options(options)
    {
        if (!m_options.shotFolder.isEmpty())
            QDir().mkpath(m_options.shotFolder);
    }

    AuditFigures run()
    {
        QElapsedTimer clock;
        clock.start();
        m_clinic.open();
        for (const AuditedScreen& screen : auditedScreens()) {
            if (!m_options.only.isEmpty() && screen.name != m_options.only)
                continue;
            ++m_figures.screens;
        }
        for (const QString& language : kLanguages) {
            if (!m_options.language.isEmpty() && language != m_options.language)
                continue;
            m_clinic.useLanguage(language);
            m_scale = 1.0;
            for (const AuditedScreen& screen : auditedScreens()) {
                if (!m_options.only.isEmpty() && screen.name != m_options.only)
                    continue;
                m_clinic.useEdition(screen.dental);
                if (screen.kind == AuditedScreen::window)
                    auditWindowScreen(screen, language);
                else
                    auditDialog(screen, language);
            }
        }
        m_clinic.useEdition(false);
        m_clinic.close();
        m_figures.writingSeconds = m_shots.finish();
        m_figures.seconds = double(clock.elapsed()) / 1000.0;
        if (!m_options.shotFolder.isEmpty()) {
            // One language's run keeps its own lists beside the others'.
            const QString of = m_options.language.isEmpty() ? QString() : QLatin1Char('-') + m_options.language;
            QFile list(QDir(m_options.shotFolder).filePath(QStringLiteral("faults%1.txt").arg(of)));
            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                list.write((m_figures.lines + m_figures.knownLines).join(QLatin1Char('\n')).toUtf8() + '\n');
            QFile contrast(QDir(m_options.shotFolder).filePath(QStringLiteral("contrast%1.txt").arg(of)));
            if (contrast.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                contrast.write(m_figures.contrastLines.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
        return m_figures;
    }

private:
    void record(const AuditedScreen& screen, const QString& language, const AuditCase& c, Look look)
    {
        const QString caseName = c.name();
        ++m_figures.cases;
        if (c.textScale != 1.0)
            ++m_figures.scaledCases;
        if (!m_options.shotFolder.isEmpty()) {
            QString file = QDir(m_options.shotFolder)
                               .filePath(QStringLiteral("%1-%2-%3.png").arg(screen.name, language, caseName));
            m_shots.write(std::move(look.shot), std::move(file));
        }
        for (const Fault& f : look.faults) {
            const KnownFault* known = nullptr;
            for (const KnownFault& k : knownFaults())
                if (!known && k.screen == screen.name && (k.size.isEmpty() || k.size == caseName)
                    && f.widget.contains(k.widget))
                    known = &k;
            const QString line = QStringLiteral("%1 [%2 %3] %4: %5 (%6)")
                                     .arg(screen.name, language, caseName, kindName(f.kind), f.widget, f.detail);
            if (f.kind == FaultKind::lowContrast)
                m_figures.contrastLines << line;
            if (known) {
                ++m_figures.known;
                m_figures.knownLines << QStringLiteral("known \"%1\": %2").arg(known->widget, line);
                continue;
            }
            ++m_figures.faults;
            m_figures.lines << line;
        }
    }

    void settleTimed(const QWidget* window, const AuditedScreen& screen, const QString& language)
    {
        const Timed timed(m_figures.settlingSeconds);
        if (!testing_support::settle(window))
            m_figures.unsettled << QStringLiteral("%1 [%2]").arg(screen.name, language);
    }

    // Painting first: widgets that draw their own text mark what they had to cut while they paint. The
    // picture painted is the case's screenshot.
    Look look(QWidget* window, const QString& language)
    {
        const Timed timed(m_figures.lookingSeconds);
        Look seen;
        seen.shot = window->grab().toImage();
        seen.faults = auditWindow(
            window, l10n::LocaleProvider::catalogueFor(language)->direction() == Qt::RightToLeft, &seen.shot);
        return seen;
    }

    QWidget* open(const AuditedScreen& screen)
    {
        const Timed timed(m_figures.openingSeconds);
        return screen.open(m_clinic);
    }

    // The theme under the case's text scale; screens built next take their sizes from it, as a window of a
    // workstation with that choice does when it starts.
    void apply(const QString& language, double textScale)
    {
        if (textScale == m_scale)
            return;
        m_clinic.useLanguage(language, textScale);
        m_scale = textScale;
    }

    void auditWindowScreen(const AuditedScreen& screen, const QString& language)
    {
        QList<AuditCase> cases = auditCases();
        if (!screen.ownSizes.isEmpty()) {
            cases.clear();
            for (const QSize& size : screen.ownSizes)
                cases.append({ size });
            // And under the largest text size a workstation chooses: a window of its own starts with the theme too.
            for (const QSize& size : screen.ownSizes)
                cases.append({ size, auditCases().last().textScale, true });
        }
        QList<double> scales;
        for (const AuditCase& c : cases)
            if (!scales.contains(c.textScale))
                scales << c.textScale;
        for (const double scale : scales) {
            apply(language, scale);
            auditWindowAtScale(screen, cases, language, scale, scale == scales.first());
        }
        apply(language, 1.0);
    }

    void auditWindowAtScale(const AuditedScreen& screen, const QList<AuditCase>& cases, const QString& language,
        double scale, bool checkEdits)
    {
        std::unique_ptr<QWidget> window(open(screen));
        bool first = true;
        for (const AuditCase& c : cases) {
            if (c.textScale != scale)
                continue;
            window->resize(c.size);
            if (first) {
                window->show();
                if (screen.act) {
                    settleTimed(window.get(), screen, language);
                    screen.act(m_clinic, window.get());
                }
            }
            settleTimed(window.get(), screen, language);
            Look seen = look(window.get(), language);
            if (window->size() != c.size)
                seen.faults.append({FaultKind::tooSmall, describe(window.get()),
                                    QStringLiteral("the window cannot be %1: it keeps %2")
                                        .arg(sizeName(c.size), sizeName(window->size()))});
            // Once per language: an edit keeps the sideways strips where the person left them.
            if (first && checkEdits && screen.edit)
                seen.faults.append(stripsKeptTheirPlace(
                    window.get(), [&] { screen.edit(m_clinic, window.get()); },
                    [&] { settleTimed(window.get(), screen, language); }));
            // Once per language: each button and list shows the focus Tab gives it.
            if (first && checkEdits)
                seen.faults.append(focusSeen(window.get(), [] { QCoreApplication::processEvents(); }));
            first = false;
            record(screen, language, c, std::move(seen));
        }
    }

    void auditDialog(const AuditedScreen& screen, const QString& language)
    {
        const QList<AuditCase>& cases = auditCases();
        for (const AuditCase& c : cases) {
            if (c.windowsOnly)
                continue;
            const QSize hostSize = c.size;
            m_clinic.setHostSize(hostSize);
            std::unique_ptr<QWidget> dialog(open(screen));
            dialog->show();
            settleTimed(dialog.get(), screen, language);
            if (screen.act) {
                screen.act(m_clinic, dialog.get());
                settleTimed(dialog.get(), screen, language);
            }
            Look seen = look(dialog.get(), language);
            // Once per language: typing in each of its fields leaves the default button where it stood.
            if (&c == &cases.first())
                seen.faults.append(
                    defaultButtonStays(dialog.get(), [&] { settleTimed(dialog.get(), screen, language); }));
            if (&c == &cases.first())
                seen.faults.append(focusSeen(dialog.get(), [] { QCoreApplication::processEvents(); }));
            if (dialog->width() > hostSize.width() || dialog->height() > hostSize.height())
                seen.faults.append({FaultKind::tooSmall, describe(dialog.get()),
                                    QStringLiteral("the dialog is %1, larger than its %2 window")
                                        .arg(sizeName(dialog->size()), sizeName(hostSize))});
            // A dialog that grew (a switch opened more of it) stays over its window, not past its bottom.
            else if (!m_clinic.host()->geometry().contains(dialog->geometry()))
                seen.faults.append({FaultKind::outside, describe(dialog.get()),
                                    QStringLiteral("the dialog lies at %1,%2 %3 past its window at %4,%5 %6")
                                        .arg(dialog->x()).arg(dialog->y()).arg(sizeName(dialog->size()))
                                        .arg(m_clinic.host()->x()).arg(m_clinic.host()->y()).arg(sizeName(hostSize))});
            record(screen, language, c, std::move(seen));
            // Its smallest: as far as the dialog lets itself be shrunk by hand. A frameless one (a sheet placed at
            // its window's width) has no edge a person could drag.
            if (&c == &cases.first() && !(dialog->windowFlags() & Qt::FramelessWindowHint)) {
                dialog->resize(1, 1);
                settleTimed(dialog.get(), screen, language);
                record(screen, language, kSmallestDialog, look(dialog.get(), language));
            }
            if (auto* d = qobject_cast<QDialog*>(dialog.get()))
                d->reject();
        }
    }

    AuditOptions m_options;
    double m_scale = 1.0; // the text scale of the theme applied
    AuditClinic m_clinic;
    AuditFigures m_figures;
    ShotWriter m_shots;
};

} // namespace

QString AuditCase::name() const
{
    if (textScale == 1.0)
        return sizeName(size);
    return QStringLiteral("%1-text%2").arg(sizeName(size)).arg(textScale);
}

const QStringList& auditLanguages()
{
    return kLanguages;
}

const QList<AuditCase>& auditCases()
{
    constexpr double kLargestTextScale = 1.35;
    static const QSize smallest
        = app::WindowStart::specFor(app::WindowKind::Main).minimumSize.value_or(QSize(900, 600));
    static const QList<AuditCase> cases { { QSize(1280, 800) }, { QSize(1440, 900) }, { QSize(1920, 1080) },
        { QSize(1280, 800), kLargestTextScale, true }, { smallest, kLargestTextScale, true } };
    return cases;
}

AuditFigures runAudit(const AuditOptions& options)
{
    return Runner(options).run();
}

QString defaultShotFolder()
{
    return QStringLiteral(ORVANE_UI_AUDIT_SHOTS);
}

} // namespace uiaudit
