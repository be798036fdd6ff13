// Every page of the main window, registered with its tab place. This list
// belongs to the program, above every layer: the program and the window check
// under a real X server both start from it, so a new page is shown wherever
// the tool shows its pages.
#pragma once

void RegisterAllPages();
