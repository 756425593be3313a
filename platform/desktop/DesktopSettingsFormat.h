#pragma once

// What the desktop-settings helper writes on its standard output, shared by the helper and
// its reader (platform/DesktopSettings.cpp); plain C++, as the helper links no Qt.
//
// A series of fields, each a tag byte, its text and a NUL byte. GSettings strings cannot
// hold a NUL, so no value can be mistaken for framing, whatever else it holds (newlines
// included). The output is:
//
//   Header                       once, first: the version of this format
//   then, per installed schema:  Schema, then per key: Key, Value* (values mode)
//                                                       or Key, Summary? (summaries mode)
//   End                          once, last; output without it was cut short
//
// Schemas that are not installed are left out; a key whose value is a string gives one
// Value, a list of strings one per entry (none for an empty list).
namespace DesktopSettingsFormat {

inline constexpr char Header = 'T';
inline constexpr char Schema = 'S';
inline constexpr char Key = 'K';
inline constexpr char Value = 'V';
inline constexpr char Summary = 'D';
inline constexpr char End = 'E';

inline constexpr const char *Version = "desktop-settings 1";

// The helper's file name in the modules folder.
inline constexpr const char *ProgramName = "desktop-settings";

// First argument: what to read.
//   values SCHEMA...                     every string and string-list key of each schema
//   summaries SCHEMA KEY [SCHEMA KEY]... each named key's one-line description
inline constexpr const char *ValuesMode = "values";
inline constexpr const char *SummariesMode = "summaries";

} // namespace DesktopSettingsFormat
