#include "services/pdf/pdf_service.h"

#include "branding/app_vertical.h"
#include "branding/brand.h"
#include "config/clinic_features.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"
#include "services/off_thread.h"
#include "services/pdf/pdf_job.h"
#include "services/tenant_service.h"

#include <QDebug>
#include <QFile>
#include <chrono>

namespace services {

namespace {

PdfFormLookup& pdfDefaultFormLookup()
{
    static PdfFormLookup lookup;
    return lookup;
}

} // namespace

PdfService::PdfService() : PdfService(&PdfService::currentBranding, &PdfService::_fetchImage) {}

PdfService::PdfService(PdfBrandingSource branding, PdfImageFetcher fetcher)
    : m_branding(std::move(branding)), m_fetcher(std::move(fetcher))
{
}

void PdfService::setDefaultFormLookup(PdfFormLookup lookup) { pdfDefaultFormLookup() = std::move(lookup); }
PdfFormLookup PdfService::defaultFormLookup() { return pdfDefaultFormLookup(); }

QCoro::Task<PdfBranding> PdfService::currentBranding()
{
    PdfBranding branding;
    branding.clinicName = TenantService::clinicName();
    branding.clinicPhone = TenantService::clinicPhone();
    branding.plainPaper = ClinicFeatures::plainPaperPrinting;
    branding.dental = Vertical::isDental();
    if (branding.plainPaper)
        co_return branding; // the letterhead is printed on the paper: no image is asked for
    branding.headerImage = co_await TenantService::clinicPdfHeader();
    if (!branding.headerImage || branding.headerImage->isEmpty()) {
        branding.headerImage.reset();
        QFile logo(QStringLiteral(":/") + Brand::logoAsset());
        if (logo.open(QIODevice::ReadOnly))
            branding.headerImage = logo.readAll();
    }
    co_return branding;
}

QCoro::Task<std::optional<QByteArray>> PdfService::_fetchImage(QString url)
{
    if (url.isEmpty())
        co_return std::nullopt;
    const QUrl address(url);
    // Drawing and header addresses come from stored documents: only https (plain http to this computer)
    // is fetched, so a stored address cannot make the program read local files or other schemes.
    if (!address.isValid() || !platform::SecureUrl::isAllowed(address)) {
        qDebug().noquote() << "[Pdf] drawing fetch failed: address not allowed: " + url;
        co_return std::nullopt;
    }
    const platform::HttpResponse response =
        co_await platform::HttpClient::shared().get(platform::HttpRequest(address, std::chrono::seconds(20)));
    if (!response.answered()) {
        qDebug().noquote() << "[Pdf] drawing fetch failed: " + response.errorText();
        co_return std::nullopt;
    }
    if (response.status() != 200) {
        qDebug().noquote() << "[Pdf] drawing fetch HTTP " + QString::number(response.status()) + ": " + url;
        co_return std::nullopt;
    }
    if (response.body().size() > kMaxImageBytes) {
        qDebug().noquote() << "[Pdf] drawing fetch failed: larger than 10 MB: " + url;
        co_return std::nullopt;
    }
    co_return response.body();
}

QCoro::Task<QByteArray> PdfService::finishAway(pdf::PdfDocumentSpec spec, std::shared_ptr<pdf::PdfJob> job) const
{
    std::function<pdf::PdfDocumentSpec()> built = [spec = std::move(spec)] { return spec; };
    return finishBuiltAway(std::move(built), std::move(job));
}

QCoro::Task<QByteArray> PdfService::finishBuiltAway(
    std::function<pdf::PdfDocumentSpec()> build, std::shared_ptr<pdf::PdfJob> job) const
{
    // The pages of a long document (a year's money, a long statement or report) are laid out and written on
    // a worker thread: the window keeps painting and answering meanwhile.
    // The laid-out text of hundreds of pages is let go there too, unless someone looks at it.
    auto render = [build = std::move(build), job, keepLayout = bool(m_observer)]() {
        pdf::PdfRendered rendered = pdf::renderPdf(build(), job.get());
        if (!keepLayout)
            rendered.layout = {};
        return rendered;
    };
    pdf::PdfRendered rendered = co_await offThread(std::move(render));
    if (m_observer)
        m_observer(rendered.layout);
    co_return std::move(rendered.bytes);
}

QByteArray PdfService::finish(const pdf::PdfDocumentSpec& spec) const
{
    pdf::PdfRendered rendered = pdf::renderPdf(spec);
    if (m_observer)
        m_observer(rendered.layout);
    return rendered.bytes;
}

} // namespace services
