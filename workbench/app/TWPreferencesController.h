#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QButtonGroup;
class QWidget;
class UpdateController;
namespace Ui {
class Preferences;
}

// The Preferences window. Its one choice, the update behaviour, lives only in the two
// settings of the update component; the window reads them each time it is shown. It also
// holds the update feed and the external editor, each a setting of its own.
//
//   1  check automatically and fetch new versions without asking
//   2  check automatically, ask before fetching
//   3  do not check automatically
class TWPreferencesController : public QObject
{
    Q_OBJECT

public:
    // Registers true for both update settings, in memory only: a user who never chose
    // anything gets behaviour 1, and nothing is written to the settings file.
    static void registerDefaults();
    static int updateBehavior();
    // Writes both settings. Any value but 1, 2 or 3 is refused and changes nothing.
    static bool setUpdateBehavior(int behavior);
    // "Show shortcuts as": the desktop's notation (Ctrl+Shift+S, the default) or the
    // symbols (⇧⌘S). Applies the setting to the whole process.
    static void applyShortcutNotationSetting();

    // The window is made from the "Preferences" layout; Check Now goes to updates, and is
    // disabled without one.
    explicit TWPreferencesController(
        UpdateController *updates = nullptr, QObject *parent = nullptr);
    ~TWPreferencesController() override;

    QWidget *window() const;
    // Shows the one window (made once, with the controller), brought to the front with
    // the current settings.
    void showWindow();

private:
    void loadFromSettings();
    void commitFeedURL();
    // The "External editor" setting, the command line scripts and support files open in.
    void commitExternalEditor();
    void checkNow();
    void commitShortcutNotation(int index);

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::Preferences> m_ui;
    QButtonGroup *m_behaviorGroup = nullptr;
    QPointer<UpdateController> m_updates;
};
