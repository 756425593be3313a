#pragma once

#include <QColor>
#include <QPointer>
#include <QToolButton>

class QColorDialog;

// A button that shows a colour and lets the user pick another in a colour panel, shown as
// a sheet on its window. While the panel is open every colour tried is reported as a
// preview; only a confirmed pick changes the well's colour.
class VLColorWell : public QToolButton
{
    Q_OBJECT

public:
    explicit VLColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows `color`; reports nothing.
    void setColor(const QColor &color);

    // The open panel, or null.
    QColorDialog *panel() const;

signals:
    // The user confirmed a colour in the panel.
    void colorChanged(const QColor &color);
    // A colour tried in the open panel.
    void colorPreviewed(const QColor &color);
    // The panel closed without a pick.
    void previewEnded();

protected:
    void changeEvent(QEvent *event) override;

private:
    void openPanel();
    void updateSwatch();

    QColor m_color;
    QPointer<QColorDialog> m_panel;
};
