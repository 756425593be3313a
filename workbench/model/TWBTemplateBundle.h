#pragma once

#include <QString>

// The template bundle every written plug-in starts as a copy of: the resource
// "TaviScriptPlugIn.taviplugin" among the application's resources.
inline const QString TWBTemplateBundleResourceName = QStringLiteral("TaviScriptPlugIn.taviplugin");

// Path of the template bundle; empty when the application's resources lack it (the bundle
// write then fails with its write error). Located once, at first use.
QString TaviScriptPlugInBaseBundle();

// Puts another template in its place: for tests that need a template with particular
// contents. An empty path goes back to the application's own.
void TWBSetTemplateBundlePath(const QString &path);
