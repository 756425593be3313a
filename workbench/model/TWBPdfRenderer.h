#pragma once

#include <QByteArray>
#include <QImage>
#include <QtPlugin>

// What the PDF renderer module offers: the PDF library and the dozen libraries it brings
// are loaded only when a PDF is drawn, not at every start.
class TWBPdfRenderer
{
public:
    virtual ~TWBPdfRenderer() = default;
    // The first page of `pdf` at `dotsPerInch`, on a transparent background; null when the
    // document cannot be read, is locked or has no page.
    virtual QImage renderFirstPage(const QByteArray &pdf, double dotsPerInch) const = 0;
};

#define TWBPdfRenderer_iid "com.velmo.TaviWorkbench.PdfRenderer/1"
Q_DECLARE_INTERFACE(TWBPdfRenderer, TWBPdfRenderer_iid)

// The module's name (its file is pdf-renderer.so in the modules folder).
inline const QString TWBPdfRendererModule = QStringLiteral("pdf-renderer");
