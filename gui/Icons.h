// The pictures of the main window and the administration dialogs, taken from
// the style's standard icons so that nothing has to be shipped beside the
// program.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The window icon of the server.
QIcon ApplicationIcon();
// The main window's action images: 0 options, 1 change password, 2 About,
// 3 exit.
QList<QIcon> MainActionImages();
// The glyphs of the dialogs' OK and Cancel buttons.
QIcon OkButtonGlyph();
QIcon CancelButtonGlyph();
// The square picture beside the password boxes.
QPixmap PasswordPicture(int size);
// The tall picture on the left of the About box.
QPixmap AboutPicture(int width, int height);
