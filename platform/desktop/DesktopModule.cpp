// The desktop module: GIO for the desktop's applications (the desktop's settings are read
// by the desktop-settings helper, DesktopSettingsHelper.cpp).

// GIO's headers must come before Qt's: they use "signals" as an identifier.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "DesktopModule.h"

#include <QFile>
#include <QObject>

// Keeps no state of its own. A GAppInfo travels inside Application::handle:
// defaultApplicationForType() fills it in, and sameApplication() and launch() cast it back, so a
// handle given to either must come from this module.
class DesktopModule : public QObject, public TWBDesktop
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TWBDesktop_iid)
    Q_INTERFACES(TWBDesktop)

public:
    QString contentType(const QString &path, const QByteArray &head) const override
    {
        gboolean uncertain = FALSE;
        // The guess rests on the name and on the bytes the caller passes in; the file itself is
        // not opened here.
        gchar *type = g_content_type_guess(QFile::encodeName(path).constData(),
            reinterpret_cast<const guchar *>(head.constData()), gsize(head.size()), &uncertain);
        const QString result = QString::fromUtf8(type ? type : "");
        g_free(type);
        return result;
    }

    Application defaultApplicationForType(const QString &type) const override
    {
        Application app;
        GAppInfo *info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
        if (!info)
            return app;
        // The handle takes over the reference GIO returned, so the last copy of the Application
        // releases it. Until this method returns, app keeps info alive for the calls below.
        app.handle = std::shared_ptr<void>(info, [](void *held) { g_object_unref(held); });
        if (G_IS_DESKTOP_APP_INFO(info)) {
            const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
            app.location = QString::fromUtf8(file ? file : "");
        }
        const char *executable = g_app_info_get_executable(info);
        // Desktop file and executable are joined by a space, such as
        // "/usr/share/applications/x.desktop x"; a missing part leaves its side of the space
        // empty.
        app.location += QLatin1Char(' ') + QString::fromUtf8(executable ? executable : "");
        const char *name = g_app_info_get_display_name(info);
        const char *id = g_app_info_get_id(info);
        app.name = QString::fromUtf8(name ? name : "");
        // An application without a desktop file id is identified by its display name, and failing
        // that by a fixed word.
        app.identifier = QString::fromUtf8(id ? id : (name ? name : "application"));
        return app;
    }

    bool sameApplication(const Application &a, const Application &b) const override
    {
        // Two applications without handles do not count as the same.
        return a.handle && b.handle
            && g_app_info_equal(
                static_cast<GAppInfo *>(a.handle.get()), static_cast<GAppInfo *>(b.handle.get()));
    }

    QString launch(const Application &application, const QString &path) const override
    {
        if (!application.handle)
            return QStringLiteral("no application");
        GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
        GList *files = g_list_append(nullptr, file);
        GError *launchError = nullptr;
        const gboolean launched = g_app_info_launch(
            static_cast<GAppInfo *>(application.handle.get()), files, nullptr, &launchError);
        // Frees only the list's cells; the GFile in it is released separately.
        g_list_free(files);
        g_object_unref(file);
        QString why;
        if (!launched)
            why = QString::fromUtf8(launchError ? launchError->message : "it could not be started");
        if (launchError)
            g_error_free(launchError);
        // Empty means that the launch succeeded; otherwise this is GIO's message or the fallback
        // text.
        return why;
    }
};

#include "DesktopModule.moc"
