#pragma once

// Loads the kit's fonts (Quicksand, Nunito and the icon font) from the assets beside the
// executable, before any view is built; safe to call more than once. Returns how many font
// files are loaded in total.
int loadKitFonts();
