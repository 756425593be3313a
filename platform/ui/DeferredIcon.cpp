/*
 * Wraps a factory function in an icon engine that runs it on first use and passes each request on
 * to the real icon. Copies and clones hold the same shared state, so one run serves them all.
 */
#include "DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <optional>

namespace {

class DeferredIconEngine : public QIconEngine
{
public:
    // Copies of the icon share what was made.
    struct Shared
    {
        std::function<QIcon()> make;
        // A null icon stored here still counts as made, so a factory that yields nothing is not
        // run again at each repaint.
        std::optional<QIcon> icon;
    };

    explicit DeferredIconEngine(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // QIcon::pixmap takes the device pixel ratio as its second argument, so the scale goes
        // there and the size stays as asked.
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("TWBDeferredIcon"); }
    // QIcon clones its engine when a copy detaches. Handing over the pointer, not a new Shared,
    // keeps the factory from running again.
    QIconEngine *clone() const override { return new DeferredIconEngine(m_shared); }

private:
    const QIcon &icon()
    {
        if (!m_shared->icon)
            m_shared->icon = m_shared->make ? m_shared->make() : QIcon();
        return *m_shared->icon;
    }

    std::shared_ptr<Shared> m_shared;
};

} // namespace

QIcon TWBDeferredIcon(std::function<QIcon()> make)
{
    auto shared = std::make_shared<DeferredIconEngine::Shared>();
    shared->make = std::move(make);
    return QIcon(new DeferredIconEngine(std::move(shared)));
}
