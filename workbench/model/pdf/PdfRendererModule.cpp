// The PDF renderer module: the only code that links the PDF library.

#include "TWBPdfRenderer.h"

#include <QObject>

#include <poppler-qt6.h>

#include <memory>

class PdfRendererModule : public QObject, public TWBPdfRenderer
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TWBPdfRenderer_iid)
    Q_INTERFACES(TWBPdfRenderer)

public:
    QImage renderFirstPage(const QByteArray &pdf, double dotsPerInch) const override
    {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
        if (!document || document->isLocked() || document->numPages() < 1)
            return {};
        document->setPaperColor(Qt::transparent);
        document->setRenderHint(Poppler::Document::Antialiasing);
        // Without it the page comes out opaque whatever the paper colour, and the mask
        // loses its shape.
        document->setRenderHint(Poppler::Document::IgnorePaperColor);
        std::unique_ptr<Poppler::Page> page = document->page(0);
        if (!page)
            return {};
        return page->renderToImage(dotsPerInch, dotsPerInch);
    }
};

#include "PdfRendererModule.moc"
