// State held once per loaded add-in library.
#pragma once

#include <windows.h>

namespace brimlore {

extern int WizardIndex;      // the index AddWizard answered; -1 while not registered
extern int FaviconMode;      // menu-icon mode from the settings, clamped
extern int LanguageChoice;   // -1 undecided, 0 English, 1 German
extern HANDLE InstanceMutex; // the named mutex "Brimlore"; kept open for the process's life
extern bool Terminated;      // the IDE called the termination callback since the last start

} // namespace brimlore
