#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

// The identity tab's icon preview: the icon mask's shape filled with a gradient from the
// tint lightened by 0.1 to the tint darkened by 0.1, 32 by 32 points. Without a tint the
// gradient is the template grey throughout; without a mask the default plug-in image
// stands in.
class IconMaskPreview : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kSide = 32;

    explicit IconMaskPreview(QWidget *parent = nullptr);

    // What it shows; null shows nothing.
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    // The preview of `mask` (null: the default image) with `tint` (invalid: none), `side`
    // points square at the given pixel ratio; the mask keeps its proportions, centred.
    static QImage templateImage(
        const QImage &mask, const QColor &tint, int side = kSide, qreal devicePixelRatio = 1.0);
    // The application's default plug-in image, `pixels` square; null when it is missing.
    // On the GUI thread only (its drawing is read once and kept).
    static QImage defaultImage(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
