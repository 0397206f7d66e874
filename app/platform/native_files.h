#pragma once
// Pieces of the file services that tests look at.

#include <QStringList>

// The open-file filters, as pairs of description and ";"-separated patterns joined by "|".
inline constexpr const char* kImageFileFilter =
    "Image and GIF files (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files (*.*)|*.*";
inline constexpr const char* kAudioFileFilter =
    "Audio files (*.wav;*.mp3;*.mp4;*.m4a)|*.wav;*.mp3;*.mp4;*.m4a|All files (*.*)|*.*";

// The same filters in the dialog's form: "Audio files (*.wav *.mp3 *.mp4 *.m4a)", "All files (*)".
QStringList dialogNameFilters(const QString& filter);
