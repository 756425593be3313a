// The desktop module: the only code that links GIO.

// GIO's headers must come before Qt's: they use "signals" as an identifier.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "DesktopModule.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <algorithm>

class DesktopModule : public QObject, public TWBDesktop
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TWBDesktop_iid)
    Q_INTERFACES(TWBDesktop)

public:
    QList<DesktopSettings::StringsKey> stringKeys(const QString &schemaId) const override
    {
        QList<DesktopSettings::StringsKey> keys;
        // g_settings_new() aborts the process on a schema that is not installed; ask the
        // schema source first.
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source)
            return keys;
        GSettingsSchema *schema
            = g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE);
        if (!schema)
            return keys;
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar **names = g_settings_schema_list_keys(schema);
        QStringList sorted;
        for (gchar **name = names; name && *name; ++name)
            sorted.append(QString::fromUtf8(*name));
        g_strfreev(names);
        std::sort(sorted.begin(), sorted.end());
        for (const QString &name : std::as_const(sorted)) {
            const QByteArray utf8 = name.toUtf8();
            GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, utf8.constData());
            const GVariantType *type = g_settings_schema_key_get_value_type(schemaKey);
            const bool isString = g_variant_type_equal(type, G_VARIANT_TYPE_STRING);
            const bool isStrings = g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY);
            if (isString || isStrings) {
                DesktopSettings::StringsKey entry;
                entry.key = name;
                GVariant *value = g_settings_get_value(settings, utf8.constData());
                if (isString) {
                    entry.values.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
                } else {
                    gsize count = 0;
                    const gchar **strings = g_variant_get_strv(value, &count);
                    for (gsize i = 0; i < count; ++i)
                        entry.values.append(QString::fromUtf8(strings[i]));
                    g_free(strings);
                }
                g_variant_unref(value);
                keys.append(std::move(entry));
            }
            g_settings_schema_key_unref(schemaKey);
        }
        g_object_unref(settings);
        g_settings_schema_unref(schema);
        return keys;
    }

    QString keySummary(const QString &schemaId, const QString &key) const override
    {
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source)
            return QString();
        GSettingsSchema *schema
            = g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE);
        if (!schema)
            return QString();
        QString summary;
        const QByteArray name = key.toUtf8();
        if (g_settings_schema_has_key(schema, name.constData())) {
            GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, name.constData());
            if (const gchar *text = g_settings_schema_key_get_summary(schemaKey))
                summary = QString::fromUtf8(text);
            g_settings_schema_key_unref(schemaKey);
        }
        g_settings_schema_unref(schema);
        return summary;
    }

    QString contentType(const QString &path, const QByteArray &head) const override
    {
        gboolean uncertain = FALSE;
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
        app.handle = std::shared_ptr<void>(info, [](void *held) { g_object_unref(held); });
        if (G_IS_DESKTOP_APP_INFO(info)) {
            const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
            app.location = QString::fromUtf8(file ? file : "");
        }
        const char *executable = g_app_info_get_executable(info);
        app.location += QLatin1Char(' ') + QString::fromUtf8(executable ? executable : "");
        const char *name = g_app_info_get_display_name(info);
        const char *id = g_app_info_get_id(info);
        app.name = QString::fromUtf8(name ? name : "");
        app.identifier = QString::fromUtf8(id ? id : (name ? name : "application"));
        return app;
    }

    bool sameApplication(const Application &a, const Application &b) const override
    {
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
        g_list_free(files);
        g_object_unref(file);
        QString why;
        if (!launched)
            why = QString::fromUtf8(launchError ? launchError->message : "it could not be started");
        if (launchError)
            g_error_free(launchError);
        return why;
    }
};

#include "DesktopModule.moc"
