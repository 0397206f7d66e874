#pragma once

#include <QByteArray>
#include <QString>

// Loads the kit's fonts (Quicksand, Nunito and the icon font) from the assets beside the
// executable, before any view is built; safe to call more than once. Returns how many font
// files are loaded in total.
int loadKitFonts();

// The family the kit's own faces of `family` ("Quicksand") are registered under: a name of
// their own, so that an installed font of the same name never draws in their place. `family`
// itself when none of its faces is loaded.
QString kitFontFamily(const QString& family);

// `font` (TrueType or OpenType bytes) with its family named `family` in the name table, the
// style words after the family kept ("Nunito Medium" -> "<family> Medium"); empty when the
// bytes are no such font.
QByteArray fontWithFamily(const QByteArray& font, const QString& family);
