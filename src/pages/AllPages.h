// Every page of the main window, registered in the order of its tabs. The
// program and the window check under a real X server both start from this
// one list, so a new page is shown wherever the tool shows its pages.
#pragma once

void RegisterAllPages();
