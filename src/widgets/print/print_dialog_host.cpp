/*
 * Asks for a printer and page format, then delivers a finished PDF to a file or to the CUPS lp
 * command. The QPrinter in choose only carries settings: nothing is painted on it, and what the
 * dialog leaves there is copied into a PrintChoice. That choice is all print needs to pick its
 * way, so the two calls share no other state. A cancelled dialog gives an empty optional, while
 * failures in print are thrown as std::runtime_error.
 */
#include "widgets/print/print_dialog_host.h"
#include "widgets/owned_dialog.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoroProcess>
#include <QFile>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <stdexcept>

namespace widgets {

QCoro::Task<std::optional<services::PrintChoice>> PrintDialogHost::choose(QString jobName, pdf::PdfPageFormat initial)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFullPage(false);
    // Sizes and margins are in points, both going in here and coming out below. FuzzyMatch lets a
    // size that is slightly off still count as the standard paper it is close to.
    printer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(initial.width, initial.height), QPageSize::Point, QString(), QPageSize::FuzzyMatch),
        QPageLayout::Portrait,
        QMarginsF(initial.marginLeft, initial.marginTop, initial.marginRight, initial.marginBottom),
        QPageLayout::Point));
    auto* dialog = new QPrintDialog(&printer, m_parent);
    dialog->setWindowTitle(jobName);
    fitToItsTexts(dialog);
    if (!widgets::ownedDialogAccepted(dialog))
        co_return std::nullopt;
    // Read only after acceptance, once the dialog has written the person's choices into printer.
    // The full rectangle follows the orientation: A4 gives 595 by 842 in portrait and 842 by 595
    // in landscape.
    const QPageLayout layout = printer.pageLayout();
    const QRectF full = layout.fullRectPoints();
    const QMarginsF margins = layout.marginsPoints();
    services::PrintChoice choice;
    choice.format = {full.width(), full.height(), margins.left(), margins.top(), margins.right(), margins.bottom()};
    choice.printerName = printer.printerName();
    // Empty for a real printer, which is how print knows to use the queue instead of writing a
    // file.
    choice.outputFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    choice.copies = std::max(1, printer.copyCount());
    co_return choice;
}

void PrintDialogHost::fitToItsTexts(QDialog* dialog)
{
    // Polishing applies the style sheet; without it the size hints and font metrics read below
    // would be those of the unstyled widgets.
    dialog->ensurePolished();
    const QList<QWidget*> children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->ensurePolished();
    for (auto* button : dialog->findChildren<QPushButton*>())
        button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
    for (auto* list : dialog->findChildren<QComboBox*>()) {
        // By the advance of its widest text (the toolkit goes by its ink); the printers are listed when the dialog
        // shows, so the list is fitted again as its rows come.
        const int ownMinimum = list->minimumWidth();
        // Compares with the minimum the list had at first, not one set by an earlier run, so a
        // later fit can also narrow it. With a first minimum of 80, a need of 230 gives 230 and a
        // need of 60 leaves 80.
        const auto fit = [list, ownMinimum] {
            const QFontMetrics metrics = list->fontMetrics();
            int widest = 0;
            for (int i = 0; i < list->count(); ++i)
                widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            const QSize need
                = list->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), list);
            list->setMinimumWidth(std::max(ownMinimum, need.width()));
        };
        fit();
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, fit);
    }
    // The dialog takes its size from these when it shows (it is given none before).
}

QCoro::Task<void> PrintDialogHost::print(QByteArray pdf, services::PrintChoice choice, QString jobName)
{
    if (!choice.outputFile.isEmpty()) {
        QFile file(choice.outputFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            throw std::runtime_error(("cannot write " + choice.outputFile + ": " + file.errorString()).toStdString());
        co_return;
    }
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        throw std::runtime_error("no print service (the CUPS client lp is not installed)");
    QStringList args{QStringLiteral("-t"), jobName, QStringLiteral("-n"), QString::number(choice.copies)};
    if (!choice.printerName.isEmpty())
        args << QStringLiteral("-d") << choice.printerName;
    // No file named: lp reads the document from its standard input.
    QProcess process;
    process.setProgram(lp);
    process.setArguments(args);
    auto task = qCoro(process);
    if (!co_await task.start())
        throw std::runtime_error("the print service could not start");
    process.write(pdf);
    // lp reads until its input ends, so the channel must be closed after the write or it would
    // keep waiting for more of the document.
    process.closeWriteChannel();
    co_await task.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(("the print service refused the job: " + QString::fromLocal8Bit(process.readAllStandardError()))
                                     .trimmed()
                                     .toStdString());
}

} // namespace widgets
