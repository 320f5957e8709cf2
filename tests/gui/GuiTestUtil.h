// Driving modal dialogs from inside their own modal loops: a thread timer
// fires there, finds the dialog and acts on it like a user would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace guitest {

// The next visible, enabled dialog of this thread that has control nControlId
// gets fnAction (called once, from a timer of the running modal loop). Gives
// up after about 10 seconds; Acted() tells whether it ran.
void OnNextDialog(int nControlId, std::function<void(HWND)> fnAction);
bool Acted();
void Cancel();

std::string ItemText(HWND hDlg, int nId);
std::string WindowText(HWND hWnd);
// What a click on button nId sends to its dialog.
void Press(HWND hDlg, int nId);
// A key press as the dialog's modal loop receives it.
void PostKey(HWND hWnd, WPARAM vk);

}  // namespace guitest
