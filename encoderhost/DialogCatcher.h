// The Windows host's answer to a vendor DLL that shows a message box: the
// host runs with no display and nobody to press a button, so every
// MessageBox* of user32 is redirected, before the library is loaded, to a
// function that notes the box's caption and text and answers at once with
// the button that does least (OK, Cancel, No or Abort), as if the operator
// had closed it. The call the library was in then goes on, within its
// deadline, and lockbridge logs what the box said.
//
// Other windows (a dialog from a template, a window of its own) are not
// caught: the call then passes its deadline and the host is replaced.
//
// Thread contract: CatchMessageBoxes once, from the host's main thread,
// before the library is loaded; the boxes may come from any thread;
// TakeCaughtMessageBoxes from the main thread. Windows builds only.
#pragma once

#include <string>
#include <vector>

// Redirects user32's MessageBoxA, W, ExA, ExW, IndirectA, IndirectW,
// TimeoutA and TimeoutW. False with error when user32 or one of them
// cannot be reached or changed (the host then runs without the catch).
bool CatchMessageBoxes(std::string& error);

// The boxes shown since the last take, oldest first, each as
// "a message box (\"caption\": \"text\"), answered Cancel", UTF-8, control
// characters as blanks, caption and text cut at 300 characters. At most
// kCaughtMessageBoxLimit are kept between takes; a last entry counts those
// dropped.
std::vector<std::string> TakeCaughtMessageBoxes();

constexpr size_t kCaughtMessageBoxLimit = 8;
