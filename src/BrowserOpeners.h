// The stream browser's windows as the rest of the program opens them: the tree view's openers and the
// services the browser asks of the program (sound, "Synchronize Views", storage shortcuts).
#pragma once

class CKivexProgram;

void InstallBrowserOpeners(CKivexProgram& program);
// Before the sound layer goes: stops play-backs and closes the copy dialogs.
void UninstallBrowserOpeners();
