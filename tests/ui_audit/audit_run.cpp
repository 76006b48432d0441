#include "ui_audit/audit_run.h"

#include "app/window_start.h"
#include "ui_audit/audit_clinic.h"
#include "ui_audit/audited_screen.h"
#include "ui_audit/layout_audit.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <memory>

namespace uiaudit {

namespace {

// A screen is looked at once it has settled: its first lists arrived from the embedded database and the
// widgets they built are laid out and shown. Settled = the tree of visible widgets kept its shape for a while.
constexpr int kPollMs = 15;
constexpr int kStablePolls = 4;
constexpr int kMostMs = 3000;

const QStringList kLanguages{QStringLiteral("ku"), QStringLiteral("ckb"), QStringLiteral("ar"), QStringLiteral("en")};

QString sizeName(const QSize& s)
{
    if (s.isEmpty())
        return QStringLiteral("smallest");
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

quint64 shapeOf(const QWidget* window)
{
    quint64 shape = 1469598103934665603ULL;
    const auto mix = [&shape](qint64 v) { shape = (shape ^ quint64(v)) * 1099511628211ULL; };
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const QRect g = w->geometry();
        mix(g.x());
        mix(g.y());
        mix(g.width());
        mix(g.height());
    }
    return shape;
}

void settle(const QWidget* window)
{
    QElapsedTimer clock;
    clock.start();
    quint64 last = 0;
    int stable = 0;
    while (stable < kStablePolls && clock.elapsed() < kMostMs) {
        QTest::qWait(kPollMs);
        const quint64 now = shapeOf(window);
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
}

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
            m_clinic.useLanguage(language);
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
        m_figures.seconds = double(clock.elapsed()) / 1000.0;
        if (!m_options.shotFolder.isEmpty()) {
            QFile list(QDir(m_options.shotFolder).filePath(QStringLiteral("faults.txt")));
            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                list.write(m_figures.lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
        return m_figures;
    }

private:
    void record(const AuditedScreen& screen, const QString& language, const QSize& size, QWidget* window,
                QList<Fault> faults)
    {
        ++m_figures.cases;
        if (!m_options.shotFolder.isEmpty()) {
            const QString file = QDir(m_options.shotFolder)
                                     .filePath(QStringLiteral("%1-%2-%3.png").arg(screen.name, language, sizeName(size)));
            window->grab().toImage().save(file, "PNG", 90);
        }
        for (const Fault& f : faults) {
            bool known = false;
            for (const KnownFault& k : knownFaults())
                known = known
                    || (k.screen == screen.name && (k.size.isEmpty() || k.size == sizeName(size))
                        && f.widget.contains(k.widget));
            if (known) {
                ++m_figures.known;
                continue;
            }
            ++m_figures.faults;
            m_figures.lines << QStringLiteral("%1 [%2 %3] %4: %5 (%6)")
                                   .arg(screen.name, language, sizeName(size), kindName(f.kind), f.widget, f.detail);
        }
    }

    // Painting first: widgets that draw their own text mark what they had to cut while they paint.
    QList<Fault> look(QWidget* window, const QString& language)
    {
        window->grab();
        return auditWindow(window, l10n::LocaleProvider::catalogueFor(language)->direction() == Qt::RightToLeft);
    }

    void auditWindowScreen(const AuditedScreen& screen, const QString& language)
    {
        std::unique_ptr<QWidget> window(screen.open(m_clinic));
        const QSize smallest =
            app::WindowStart::specFor(app::WindowKind::Main).minimumSize.value_or(QSize(900, 600));
        const QList<QSize> sizes{QSize(1280, 800), QSize(1024, 700), smallest};
        bool first = true;
        for (const QSize& size : sizes) {
            window->resize(size);
            if (first) {
                window->show();
                first = false;
                if (screen.act) {
                    settle(window.get());
                    screen.act(m_clinic, window.get());
                }
            }
            settle(window.get());
            QList<Fault> faults = look(window.get(), language);
            if (window->size() != size)
                faults.append({FaultKind::tooSmall, describe(window.get()),
                               QStringLiteral("the window cannot be %1: it keeps %2")
                                   .arg(sizeName(size), sizeName(window->size()))});
            record(screen, language, size, window.get(), faults);
        }
    }

    void auditDialog(const AuditedScreen& screen, const QString& language)
    {
        const QList<QSize> hosts{QSize(1280, 800), QSize(1024, 700)};
        for (const QSize& hostSize : hosts) {
            m_clinic.setHostSize(hostSize);
            std::unique_ptr<QWidget> dialog(screen.open(m_clinic));
            dialog->show();
            settle(dialog.get());
            if (screen.act) {
                screen.act(m_clinic, dialog.get());
                settle(dialog.get());
            }
            QList<Fault> faults = look(dialog.get(), language);
            if (dialog->width() > hostSize.width() || dialog->height() > hostSize.height())
                faults.append({FaultKind::tooSmall, describe(dialog.get()),
                               QStringLiteral("the dialog is %1, larger than its %2 window")
                                   .arg(sizeName(dialog->size()), sizeName(hostSize))});
            // A dialog that grew (a switch opened more of it) stays over its window, not past its bottom.
            else if (!m_clinic.host()->geometry().contains(dialog->geometry()))
                faults.append({FaultKind::outside, describe(dialog.get()),
                               QStringLiteral("the dialog lies at %1,%2 %3 past its window at %4,%5 %6")
                                   .arg(dialog->x()).arg(dialog->y()).arg(sizeName(dialog->size()))
                                   .arg(m_clinic.host()->x()).arg(m_clinic.host()->y()).arg(sizeName(hostSize))});
            record(screen, language, hostSize, dialog.get(), faults);
            if (hostSize == hosts.last()) {
                // Its smallest: as far as the dialog lets itself be shrunk.
                dialog->resize(1, 1);
                settle(dialog.get());
                record(screen, language, QSize(0, 0), dialog.get(), look(dialog.get(), language));
            }
            if (auto* d = qobject_cast<QDialog*>(dialog.get()))
                d->reject();
        }
    }

    AuditOptions m_options;
    AuditClinic m_clinic;
    AuditFigures m_figures;
};

} // namespace

AuditFigures runAudit(const AuditOptions& options)
{
    return Runner(options).run();
}

QString defaultShotFolder()
{
    return QStringLiteral(ORVANE_UI_AUDIT_SHOTS);
}

} // namespace uiaudit
