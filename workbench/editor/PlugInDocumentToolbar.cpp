/*
 * Builds the plug-in window's toolbar, lets the user choose its items and display mode, and keeps
 * the open toolbars alike. Each item is one action, made once and kept in m_items; an arrangement
 * is just an ordered list of identifiers plus a mode, which applyArrangement turns into buttons. A
 * change made in one toolbar is applied there, saved to Settings, then copied straight into the
 * others found through instances(), while a new toolbar loads what was saved. Icons are SVG files
 * recoloured to the palette's text colour, so a palette change makes them again.
 */
#include "PlugInDocumentToolbar.h"

#include "LocalizedStrings.h"
#include "Resources.h"
#include "Settings.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QWidgetAction>

#include <memory>

namespace {

// The colour the images are drawn with; replaced by the palette's text colour.
constexpr char kImageInk[] = "#4d4d4d";

// A toolbar image drawn at the size it is shown at, when it is first shown: drawing every
// size of every image up front took a good part of the window's start.
class ToolbarImageEngine : public QIconEngine
{
public:
    explicit ToolbarImageEngine(std::shared_ptr<QSvgRenderer> renderer)
        : m_renderer(std::move(renderer))
    {
    }

    // The copy shares the parsed SVG but starts with an empty pixmap cache, so it draws its own
    // sizes again.
    QIconEngine *clone() const override { return new ToolbarImageEngine(m_renderer); }
    QString key() const override { return QStringLiteral("TWBToolbarImage"); }

    // Only hints for callers that ask which sizes exist: pixmap() draws whatever size is
    // requested, not just these.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return { QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64) };
    }

    // Draws a square whose side is the shorter edge of `size`, or returns the cached one. An empty
    // size gives a null pixmap, which keeps QPainter from being opened on an image without pixels.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        // The state takes bit 0, the mode bits 1 and 2, and the side everything from bit 8 up, so
        // no two combinations collide. A 24 pixel disabled image in the Off state gives 24 * 256 +
        // 1 * 2 + 1 = 6147.
        const quint64 key = (quint64(side) << 8) | quint64(mode) << 1 | quint64(state);
        if (const auto found = m_drawn.constFind(key); found != m_drawn.constEnd())
            return *found;
        QPixmap image(side, side);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is read or replaced below; a
            // pixmap must not be reassigned while a painter is still active on it.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            m_renderer->render(&painter);
        }
        // Disabled and selected looks, as the style makes them for any other image.
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = QApplication::palette();
            image = QApplication::style()->generatedIconPixmap(mode, image, &option);
        }
        // Entries stay as long as the engine does. The colours are baked into them, so a new
        // palette needs a new engine, which refreshImages() brings about by setting new icons.
        m_drawn.insert(key, image);
        return image;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asks for device pixels rather than logical ones, to stay sharp on dense screens: a 24 x
        // 24 rect at ratio 2.0 draws a 48 x 48 pixmap, which is then fitted into the logical rect.
        // A painter without a device counts as ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    QHash<quint64, QPixmap> m_drawn;
};

// Both settings keys hang off the one toolbar identifier, not off a document, so all plug-in
// windows share a single arrangement.
QString itemsKey()
{
    return PlugInDocumentToolbar::Identifier + QStringLiteral("/items");
}

QString displayModeKey()
{
    return PlugInDocumentToolbar::Identifier + QStringLiteral("/displayMode");
}

// The strings are what is stored in the settings, read in one direction by loadArrangement() and
// in the other by saveArrangement(). Renaming one makes a saved mode unrecognised, and the toolbar
// then falls back to icons with labels.
const QList<QPair<PlugInDocumentToolbar::DisplayMode, QString>> &displayModeNames()
{
    using Mode = PlugInDocumentToolbar::DisplayMode;
    static const QList<QPair<Mode, QString>> names = {
        { Mode::IconAndLabel, QStringLiteral("iconAndLabel") },
        { Mode::IconOnly, QStringLiteral("iconOnly") },
        { Mode::LabelOnly, QStringLiteral("labelOnly") },
    };
    return names;
}

} // namespace

PlugInDocumentToolbar::PlugInDocumentToolbar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(Identifier);
    setWindowTitle(TWBLocalizedString(QStringLiteral("Toolbar")));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(24, 24));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        QMenu *menu = makeCustomizationMenu(this);
        // A new menu is built for each right click; without this they would pile up as children of
        // the toolbar until it is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(position));
    });
    // Must exist before the loop below, since itemForIdentifier() adds the tab items to it.
    m_selectableGroup = new QActionGroup(this);
    m_selectableGroup->setExclusive(true);
    // Makes the actions of hidden items too, so that a tab can be selected and its state read back
    // even when its button is not in the arrangement.
    for (const QString &identifier : allowedItemIdentifiers())
        itemForIdentifier(identifier);
    instances().append(this);
    loadArrangement();
    applyArrangement();
}

PlugInDocumentToolbar::~PlugInDocumentToolbar()
{
    // The setters walk this list and write into each entry, so a destroyed toolbar must not remain
    // in it.
    instances().removeAll(this);
}

QStringList PlugInDocumentToolbar::defaultItemIdentifiers()
{
    return { AddCommandItem, AddSubmenuItem, FlexibleSpaceItem, ShowCommandsTabItem,
        ShowIdentityTabItem };
}

// The order matters as well as the content: the customization menu lists items in it and uses it
// to place an item that is shown again.
QStringList PlugInDocumentToolbar::allowedItemIdentifiers()
{
    return defaultItemIdentifiers();
}

QStringList PlugInDocumentToolbar::selectableItemIdentifiers()
{
    return { ShowCommandsTabItem, ShowIdentityTabItem };
}

// Returns the same action for an identifier each time, making it on the first call. An identifier
// missing from the table would get an action without text or image, so the callers here pass only
// allowed ones.
QAction *PlugInDocumentToolbar::itemForIdentifier(const QString &identifier)
{
    if (QAction *item = m_items.value(identifier))
        return item;
    // `label` with its menu mnemonic: the window's Plug-in menu shows these same actions.
    struct Known
    {
        QString identifier, label, image, tooltip;
    };
    static const QList<Known> known = {
        { AddCommandItem, QStringLiteral("&Add Command"), QStringLiteral("Toolbar-AddCommand32"),
            QStringLiteral("AddCommandTooltip") },
        { AddSubmenuItem, QStringLiteral("Add &Submenu"), QStringLiteral("Toolbar-AddSubmenu32"),
            QStringLiteral("AddSubmenuTooltip") },
        { ShowCommandsTabItem, QStringLiteral("&Commands"), QStringLiteral("Toolbar-Commands32"),
            QStringLiteral("ShowCommandsTabTooltip") },
        { ShowIdentityTabItem, QStringLiteral("Ide&ntity"), QStringLiteral("Toolbar-Identity32"),
            QStringLiteral("ShowIdentityTabTooltip") },
    };
    QAction *item = nullptr;
    if (identifier == FlexibleSpaceItem) {
        m_flexibleSpace = new QWidgetAction(this);
        auto *space = new QWidget(this);
        // The expanding width takes up the spare room in the bar, which pushes the items after it
        // to the far end.
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_flexibleSpace->setDefaultWidget(space);
        m_flexibleSpace->setText(TWBLocalizedString(QStringLiteral("Flexible Space")));
        item = m_flexibleSpace;
    } else {
        item = new QAction(this);
        for (const Known &entry : known) {
            if (entry.identifier != identifier)
                continue;
            item->setText(TWBLocalizedString(entry.label));
            // Without the mnemonic's "&": toolbar buttons have none.
            item->setIconText(QString(item->text()).remove(QLatin1Char('&')));
            item->setToolTip(TWBLocalizedString(entry.tooltip));
            item->setIcon(toolbarImage(entry.image, palette()));
            // Remembered so that refreshImages() can draw the icon again; the flexible space has
            // no entry and is passed over there.
            m_imageNames.insert(identifier, entry.image);
        }
        if (selectableItemIdentifiers().contains(identifier)) {
            item->setCheckable(true);
            m_selectableGroup->addAction(item);
        }
    }
    // selectedItemIdentifier() gets the identifier back from this name.
    item->setObjectName(identifier);
    m_items.insert(identifier, item);
    return item;
}

// Unknown identifiers are dropped and the first of any duplicates wins: identity, commands,
// identity becomes identity, commands. An empty list is valid and leaves the bar without items.
void PlugInDocumentToolbar::setItemIdentifiers(const QStringList &identifiers)
{
    QStringList kept;
    for (const QString &identifier : identifiers) {
        if (allowedItemIdentifiers().contains(identifier) && !kept.contains(identifier))
            kept.append(identifier);
    }
    m_itemIdentifiers = kept;
    applyArrangement();
    saveArrangement();
    for (PlugInDocumentToolbar *other : instances()) {
        // The others get the finished list directly. Calling their setter instead would save again
        // and send the change back here, without end.
        if (other != this) {
            other->m_itemIdentifiers = kept;
            other->applyArrangement();
        }
    }
}

// Spreads the mode in the same way as setItemIdentifiers(): applied here, saved once, then written
// into the other toolbars' fields.
void PlugInDocumentToolbar::setDisplayMode(DisplayMode mode)
{
    m_displayMode = mode;
    applyArrangement();
    saveArrangement();
    for (PlugInDocumentToolbar *other : instances()) {
        if (other != this) {
            other->m_displayMode = mode;
            other->applyArrangement();
        }
    }
}

// With both keys gone, loadArrangement() finds nothing stored and yields the defaults, so the keys
// have to be removed before the loop. This toolbar is in instances() too and needs no separate
// step.
void PlugInDocumentToolbar::restoreDefaultArrangement()
{
    Settings::remove(itemsKey());
    Settings::remove(displayModeKey());
    for (PlugInDocumentToolbar *toolbar : instances()) {
        toolbar->loadArrangement();
        toolbar->applyArrangement();
    }
}

// Does nothing for an unknown identifier or an item that cannot be checked. The exclusive group
// unchecks the other tab item; setChecked() emits toggled but not triggered, so handlers of a
// user's click do not run.
void PlugInDocumentToolbar::setSelectedItemIdentifier(const QString &identifier)
{
    if (QAction *item = m_items.value(identifier); item && item->isCheckable())
        item->setChecked(true);
}

// Empty until one of the tab items has been checked.
QString PlugInDocumentToolbar::selectedItemIdentifier() const
{
    const QAction *checked = m_selectableGroup->checkedAction();
    return checked ? checked->objectName() : QString();
}

// The menu shows the arrangement as it is now and is not updated later, so it is built anew for
// each use. Disposing of it is up to the caller or `parent`.
QMenu *PlugInDocumentToolbar::makeCustomizationMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("toolbarCustomizationMenu"));
    const QStringList allowed = allowedItemIdentifiers();
    for (const QString &identifier : allowed) {
        QAction *toggle = menu->addAction(itemForIdentifier(identifier)->iconText());
        toggle->setObjectName(identifier);
        toggle->setCheckable(true);
        toggle->setChecked(m_itemIdentifiers.contains(identifier));
        // Connected after the initial setChecked(), which would otherwise already count as a
        // change and save the arrangement.
        connect(toggle, &QAction::toggled, this, [this, identifier, allowed](bool shown) {
            // A shown item goes after the shown items that precede it by default; the
            // others keep the order the user gave them.
            QStringList ordered = m_itemIdentifiers;
            ordered.removeAll(identifier);
            if (shown) {
                // Ends up just past the last shown item that comes earlier in the default order,
                // or at 0 if there is none. With identity, add command shown, turning on the
                // flexible space (default index 2) skips identity (4), passes add command (0) and
                // inserts at 2, the end.
                qsizetype position = 0;
                for (qsizetype i = 0; i < ordered.size(); ++i) {
                    if (allowed.indexOf(ordered.at(i)) < allowed.indexOf(identifier))
                        position = i + 1;
                }
                ordered.insert(position, identifier);
            }
            setItemIdentifiers(ordered);
        });
    }
    menu->addSeparator();
    auto *modes = new QActionGroup(menu);
    const QList<QPair<DisplayMode, QString>> labels = {
        { DisplayMode::IconAndLabel, QStringLiteral("Icon and Text") },
        { DisplayMode::IconOnly, QStringLiteral("Icon Only") },
        { DisplayMode::LabelOnly, QStringLiteral("Text Only") },
    };
    for (const auto &[mode, label] : labels) {
        QAction *choice = menu->addAction(TWBLocalizedString(label));
        choice->setCheckable(true);
        choice->setChecked(m_displayMode == mode);
        modes->addAction(choice);
        // The capture is written `mode = mode` because a structured binding cannot be captured by
        // name alone before C++20.
        connect(choice, &QAction::triggered, this, [this, mode = mode] { setDisplayMode(mode); });
    }
    menu->addSeparator();
    QAction *restore
        = menu->addAction(TWBLocalizedString(QStringLiteral("Restore Default Toolbar")));
    connect(restore, &QAction::triggered, this, &PlugInDocumentToolbar::restoreDefaultArrangement);
    return menu;
}

// Recolours by replacing text in the SVG source, so only colours spelled exactly like kImageInk
// follow the palette and others stay as drawn. A file that cannot be read or parsed gives a null
// icon, leaving the item with its text.
QIcon PlugInDocumentToolbar::toolbarImage(const QString &name, const QPalette &palette)
{
    QFile file(TWBResourcePath(QStringLiteral("toolbar/") + name + QStringLiteral(".svg")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace(kImageInk, palette.color(QPalette::Active, QPalette::WindowText).name().toLatin1());
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid())
        return {};
    // The icon takes ownership of the engine.
    return QIcon(new ToolbarImageEngine(std::move(renderer)));
}

void PlugInDocumentToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshImages();
}

void PlugInDocumentToolbar::loadArrangement()
{
    // Asks whether the key exists instead of testing for an empty list, because a stored empty
    // list means that the user removed everything and must not bring the defaults back.
    const QStringList identifiers = Settings::contains(itemsKey())
        ? Settings::value(itemsKey()).toStringList()
        : defaultItemIdentifiers();
    m_itemIdentifiers.clear();
    for (const QString &identifier : identifiers) {
        // Stored lists are filtered like those given to setItemIdentifiers(), as the settings may
        // name items that are not allowed or name one twice.
        if (allowedItemIdentifiers().contains(identifier)
            && !m_itemIdentifiers.contains(identifier))
            m_itemIdentifiers.append(identifier);
    }
    // Set first, so that a missing or unrecognised name leaves this mode in place.
    m_displayMode = DisplayMode::IconAndLabel;
    const QString mode = Settings::stringValue(displayModeKey());
    for (const auto &[value, name] : displayModeNames()) {
        if (name == mode)
            m_displayMode = value;
    }
}

void PlugInDocumentToolbar::saveArrangement() const
{
    // Stored even when empty, so a toolbar the user emptied stays empty.
    Settings::setValue(itemsKey(), m_itemIdentifiers);
    for (const auto &[value, name] : displayModeNames()) {
        if (value == m_displayMode)
            Settings::setValue(displayModeKey(), name);
    }
    Settings::sync();
}

// Rebuilds the bar from m_itemIdentifiers and m_displayMode without saving, which lets the setters
// call it on other toolbars.
void PlugInDocumentToolbar::applyArrangement()
{
    // actions() returns a copy of the list, so removing during the loop is fine. removeAction()
    // does not delete: the actions stay in m_items with their checked state and connections, and
    // the next loop puts the wanted ones back in order.
    for (QAction *item : actions())
        removeAction(item);
    for (const QString &identifier : std::as_const(m_itemIdentifiers))
        addAction(itemForIdentifier(identifier));
    switch (m_displayMode) {
    case DisplayMode::IconAndLabel:
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        break;
    case DisplayMode::IconOnly:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case DisplayMode::LabelOnly:
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    }
}

// Goes through m_imageNames rather than the shown buttons, so hidden items also have the right
// colour when they are shown later.
void PlugInDocumentToolbar::refreshImages()
{
    for (auto it = m_imageNames.constBegin(); it != m_imageNames.constEnd(); ++it) {
        if (QAction *item = m_items.value(it.key()))
            item->setIcon(toolbarImage(it.value(), palette()));
    }
}

// Holds plain pointers that it does not own; the constructor adds and the destructor removes. No
// lock guards it, as widgets live on the GUI thread.
QList<PlugInDocumentToolbar *> &PlugInDocumentToolbar::instances()
{
    static QList<PlugInDocumentToolbar *> all;
    return all;
}
