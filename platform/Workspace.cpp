// GIO's headers must come before Qt's: they use "signals" as an identifier.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "Workspace.h"

#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

struct AppInfoHandle
{
    GAppInfo *info = nullptr;
    ~AppInfoHandle()
    {
        if (info)
            g_object_unref(info);
    }
};

QString contentTypeOfFile(const QString &path)
{
    // Guess from the name and the first bytes, as a file manager would.
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4096);
    gboolean uncertain = FALSE;
    gchar *type = g_content_type_guess(QFile::encodeName(path).constData(),
                                       reinterpret_cast<const guchar *>(head.constData()),
                                       gsize(head.size()), &uncertain);
    const QString result = QString::fromUtf8(type ? type : "");
    g_free(type);
    return result;
}

// The default application for a type, unless it lives inside a backup snapshot (an
// application there is a stale copy that the user never meant to launch).
GAppInfo *usableDefaultForType(const QString &type)
{
    if (type.isEmpty())
        return nullptr;
    GAppInfo *info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    if (!info)
        return nullptr;
    QString location;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        location = QString::fromUtf8(file ? file : "");
    }
    const char *executable = g_app_info_get_executable(info);
    location += QLatin1Char(' ') + QString::fromUtf8(executable ? executable : "");
    if (location.contains(QLatin1String(".backupdb"))) {
        g_object_unref(info);
        return nullptr;
    }
    return info;
}

GAppInfo *defaultApplicationForFile(const QString &path)
{
    if (GAppInfo *info = usableDefaultForType(contentTypeOfFile(path)))
        return info;
    return usableDefaultForType(QStringLiteral("text/plain"));
}

Workspace::Application describe(GAppInfo *info)
{
    Workspace::Application app;
    if (!info)
        return app;
    const char *name = g_app_info_get_display_name(info);
    const char *id = g_app_info_get_id(info);
    app.name = QString::fromUtf8(name ? name : "");
    app.identifier = QString::fromUtf8(id ? id : (name ? name : "application"));
    return app;
}

} // namespace

namespace Workspace {

Application preferredApplicationForFile(const QString &path)
{
    const QString editor = Settings::stringValue(ExternalEditorSettingKey).trimmed();
    if (!editor.isEmpty()) {
        Application app;
        app.identifier = editor;
        app.name = QProcess::splitCommand(editor).value(0);
        app.isExternalEditorSetting = true;
        return app;
    }
    AppInfoHandle handle{defaultApplicationForFile(path)};
    return describe(handle.info);
}

bool openFile(const QString &path, QString *error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString editor = Settings::stringValue(ExternalEditorSettingKey).trimmed();
    if (!editor.isEmpty()) {
        QStringList arguments = QProcess::splitCommand(editor);
        const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
        arguments.append(absolute);
        if (!program.isEmpty() && QProcess::startDetached(program, arguments))
            return true;
        if (error)
            *error = QStringLiteral("The external editor “%1” could not be started.").arg(editor);
        return false;
    }

    AppInfoHandle handle{defaultApplicationForFile(absolute)};
    if (!handle.info) {
        if (error)
            *error = QStringLiteral("No application is set up to open “%1”. Choose an external "
                                    "editor in Preferences.")
                         .arg(QFileInfo(path).fileName());
        return false;
    }
    GFile *file = g_file_new_for_path(QFile::encodeName(absolute).constData());
    GList *files = g_list_append(nullptr, file);
    GError *launchError = nullptr;
    const gboolean launched = g_app_info_launch(handle.info, files, nullptr, &launchError);
    g_list_free(files);
    g_object_unref(file);
    if (!launched) {
        if (error)
            *error = QString::fromUtf8(launchError ? launchError->message : "launch failed");
        if (launchError)
            g_error_free(launchError);
        return false;
    }
    return true;
}

} // namespace Workspace
