#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>

#include <memory>

// What the desktop module offers: the desktop's applications, through GIO. GIO and the
// libraries it brings are loaded when the first of these is asked for (opening a file in
// its application, showing a folder), not at start.
class TWBDesktop
{
public:
    // An application the desktop knows; `handle` keeps it for launching (null: none).
    struct Application
    {
        std::shared_ptr<void> handle;
        QString name;
        QString identifier; // the desktop file's id, else its name
        QString location; // the desktop file and the executable, space-separated
    };

    virtual ~TWBDesktop() = default;
    // The content type guessed from the file's name and its first bytes.
    virtual QString contentType(const QString &path, const QByteArray &head) const = 0;
    virtual Application defaultApplicationForType(const QString &type) const = 0;
    virtual bool sameApplication(const Application &a, const Application &b) const = 0;
    // Starts the application on the file (an argument, never through a shell); empty on
    // success, else the launcher's reason.
    virtual QString launch(const Application &application, const QString &path) const = 0;
};

#define TWBDesktop_iid "com.velmo.TaviWorkbench.Desktop/2"
Q_DECLARE_INTERFACE(TWBDesktop, TWBDesktop_iid)

// The module's name (desktop.so in the modules folder).
inline const QString TWBDesktopModule = QStringLiteral("desktop");
