// Where the dialogs without an owner open: over the window the operator is
// working in (the main window), not wherever the platform puts them.
#pragma once

class QWidget;

// Centres dialog over the application's active window (the main window when
// the active one has just closed); leaves it where it is when there is
// neither. Main thread only.
void CentreOverActiveWindow(QWidget* dialog);
