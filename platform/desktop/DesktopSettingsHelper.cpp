// desktop-settings: reads the desktop's settings (GSettings) for the workbench and twb, so
// that GIO, its settings backend and their threads stay out of their processes. Started
// by platform/DesktopSettings.cpp; writes DesktopSettingsFormat.h's fields on stdout.

#include "DesktopSettingsFormat.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace Format = DesktopSettingsFormat;

// Appends one field: the tag, the text up to its NUL, and a NUL to end it. Key with "font" gives
// the six bytes K, f, o, n, t, NUL; a field without text, such as End, takes two.
void field(std::string &out, char tag, const char *text = "")
{
    out += tag;
    out += text;
    out += '\0';
}

// The schema when installed, else null. g_settings_new() aborts on a schema that is not
// installed, so the schema source is always asked first.
GSettingsSchema *lookUp(const char *schemaId)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // TRUE also searches the parent sources of the default one. The caller owns the reference
    // returned and must release it.
    return source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
}

void writeValues(std::string &out, GSettingsSchema *schema)
{
    // The null arguments select the default backend and the path the schema itself declares.
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar **names = g_settings_schema_list_keys(schema);
    // Holds pointers into names, not copies, so names may be freed only after the loop. Sorting
    // makes the output independent of the order in which GIO lists the keys.
    std::vector<const char *> sorted;
    for (gchar **name = names; name && *name; ++name)
        sorted.push_back(*name);
    std::sort(sorted.begin(), sorted.end(),
        [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    for (const char *name : sorted) {
        GSettingsSchemaKey *key = g_settings_schema_get_key(schema, name);
        const GVariantType *type = g_settings_schema_key_get_value_type(key);
        // Keys of other types, such as booleans or numbers, are passed over before their Key field
        // is written, so they leave no trace in the output.
        const bool isString = g_variant_type_equal(type, G_VARIANT_TYPE_STRING);
        const bool isStrings = g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY);
        if (isString || isStrings) {
            field(out, Format::Key, name);
            GVariant *value = g_settings_get_value(settings, name);
            if (isString) {
                field(out, Format::Value, g_variant_get_string(value, nullptr));
            } else {
                gsize count = 0;
                // Only the array is allocated here; the strings belong to value. So g_free() takes
                // the array alone, and value is released after the last string is written.
                const gchar **strings = g_variant_get_strv(value, &count);
                for (gsize i = 0; i < count; ++i)
                    field(out, Format::Value, strings[i]);
                g_free(strings);
            }
            g_variant_unref(value);
        }
        g_settings_schema_key_unref(key);
    }
    g_strfreev(names);
    g_object_unref(settings);
}

void writeSummary(std::string &out, GSettingsSchema *schema, const char *name)
{
    // Asking GIO for a key the schema does not have is a fatal error, so the name from the command
    // line is checked first.
    if (!g_settings_schema_has_key(schema, name))
        return;
    field(out, Format::Key, name);
    GSettingsSchemaKey *key = g_settings_schema_get_key(schema, name);
    const gchar *summary = g_settings_schema_key_get_summary(key);
    // A key without a summary keeps its bare Key field, which tells it from a key the schema does
    // not have.
    if (summary && *summary)
        field(out, Format::Summary, summary);
    g_settings_schema_key_unref(key);
}

int usage()
{
    std::fprintf(stderr, "usage: %s %s SCHEMA...\n       %s %s SCHEMA KEY [SCHEMA KEY]...\n",
        Format::ProgramName, Format::ValuesMode, Format::ProgramName, Format::SummariesMode);
    return 2;
}

} // namespace

// The whole output is gathered in memory and written in one go at the end. The exit status is 0 on
// success, 1 when writing failed and 2 for wrong arguments.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const bool values = std::strcmp(argv[1], Format::ValuesMode) == 0;
    const bool summaries = std::strcmp(argv[1], Format::SummariesMode) == 0;
    // Summaries come in pairs after the program name and the mode: "summaries S a S b" has argc 6,
    // leaving 4, which is even. A mode with nothing after it is accepted and gives just Header and
    // End.
    if ((!values && !summaries) || (summaries && (argc - 2) % 2 != 0))
        return usage();

    std::string out;
    field(out, Format::Header, Format::Version);
    if (values) {
        for (int i = 2; i < argc; ++i) {
            if (GSettingsSchema *schema = lookUp(argv[i])) {
                field(out, Format::Schema, argv[i]);
                writeValues(out, schema);
                g_settings_schema_unref(schema);
            }
        }
    } else {
        // Pairs of one schema come together under one Schema field.
        for (int i = 2; i < argc;) {
            const char *schemaId = argv[i];
            GSettingsSchema *schema = lookUp(schemaId);
            if (schema)
                field(out, Format::Schema, schemaId);
            // Takes the run of neighbouring pairs that name this schema: for "S a S b T c" it
            // handles a and b, then leaves T to the outer loop. The first comparison matches
            // argv[i] with itself, so i moves on even when the schema is not installed. The even
            // count checked above guarantees that argv[i + 1] exists.
            for (; i < argc && std::strcmp(argv[i], schemaId) == 0; i += 2) {
                if (schema)
                    writeSummary(out, schema, argv[i + 1]);
            }
            if (schema)
                g_settings_schema_unref(schema);
        }
    }
    field(out, Format::End);

    // A short write may show only when the buffer is flushed, so both results are checked.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror(Format::ProgramName);
        return 1;
    }
    return 0;
}
