// GIO's headers must come before Qt's: they use "signals" as an identifier.
#include <gio/gio.h>

#include "DesktopSettings.h"

#include <algorithm>

namespace DesktopSettings {

QList<StringsKey> stringKeys(const QString &schemaId)
{
    QList<StringsKey> keys;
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
    for (const QString &name : sorted) {
        const QByteArray utf8 = name.toUtf8();
        GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, utf8.constData());
        const GVariantType *type = g_settings_schema_key_get_value_type(schemaKey);
        const bool isString = g_variant_type_equal(type, G_VARIANT_TYPE_STRING);
        const bool isStrings = g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY);
        if (isString || isStrings) {
            StringsKey entry;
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

QString keySummary(const QString &schemaId, const QString &key)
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

} // namespace DesktopSettings
