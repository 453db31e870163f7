// The window's place on the desktop. The tray, edge docking and the file
// type come with the shell integration; until then these steps of the
// create handler only keep their place in its order.
#include "MainForm.h"

namespace quillo {

void TMainForm::SetupDesktopUi() {}

void TMainForm::HideApplicationWindow() {}

void TMainForm::HookWndProc(bool hook)
{
    (void)hook;
}

void TMainForm::SetTrayIcon(bool add)
{
    (void)add;
}

void TMainForm::EnsureFileAssociation() {}

void TMainForm::StartWelcomeSlide()
{
    m_welcomeSliding = true;
}

bool TMainForm::IsAutoStartEnabled()
{
    return false;
}

void TMainForm::SetAutoStart(bool on)
{
    (void)on;
}

} // namespace quillo
