#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QToolBar>

class QActionGroup;
class QMenu;
class QWidgetAction;

// The plug-in document window's toolbar. Its items are known by identifier; the user may
// show, hide and reorder them and choose how they are drawn, from the toolbar's context
// menu. The arrangement is kept in the settings under the toolbar's identifier and every
// toolbar of that identifier follows a change at once.
class PlugInDocumentToolbar : public QToolBar
{
    Q_OBJECT

public:
    static inline const QString Identifier = QStringLiteral("PlugInDocumentToolbar");
    static inline const QString AddCommandItem = QStringLiteral("addCommand");
    static inline const QString AddSubmenuItem = QStringLiteral("addSubmenu");
    static inline const QString ShowCommandsTabItem = QStringLiteral("showCommandsTab");
    static inline const QString ShowIdentityTabItem = QStringLiteral("showIdentityTab");
    static inline const QString FlexibleSpaceItem = QStringLiteral("flexibleSpace");

    enum class DisplayMode { IconAndLabel, IconOnly, LabelOnly };
    Q_ENUM(DisplayMode)

    explicit PlugInDocumentToolbar(QWidget *parent = nullptr);
    ~PlugInDocumentToolbar() override;

    static QStringList defaultItemIdentifiers();
    static QStringList allowedItemIdentifiers();
    static QStringList selectableItemIdentifiers();

    // The item for an identifier, made once per toolbar: the four known ones with label,
    // tooltip and image; the flexible space; any other a bare item with the identifier.
    QAction *itemForIdentifier(const QString &identifier);

    QStringList itemIdentifiers() const { return m_itemIdentifiers; }
    // Shows these items in this order (unknown and repeated ones left out) and keeps the
    // arrangement.
    void setItemIdentifiers(const QStringList &identifiers);
    DisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(DisplayMode mode);
    void restoreDefaultArrangement();

    void setSelectedItemIdentifier(const QString &identifier);
    QString selectedItemIdentifier() const;

    // Show and hide items, the display mode, restore the default.
    QMenu *makeCustomizationMenu(QWidget *parent);

    // A toolbar image drawn in the palette's text colour, crisp at every scale.
    static QIcon toolbarImage(const QString &name, const QPalette &palette);

protected:
    void changeEvent(QEvent *event) override;

private:
    void loadArrangement();
    void saveArrangement() const;
    void applyArrangement();
    void refreshImages();
    static QList<PlugInDocumentToolbar *> &instances();

    QHash<QString, QAction *> m_items;
    QHash<QString, QString> m_imageNames;
    QWidgetAction *m_flexibleSpace = nullptr;
    QActionGroup *m_selectableGroup = nullptr;
    QStringList m_itemIdentifiers;
    DisplayMode m_displayMode = DisplayMode::IconAndLabel;
};
