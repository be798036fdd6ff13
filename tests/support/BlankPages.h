// Blank stand-ins for the driver-library ("TabSheet1") and GUX ("TabSheet2")
// pages, for a test that builds the main window around other pages: the frame
// then keeps its two shown tabs and its start page without building the real
// pages. Call before registering the test's own pages, so a real page
// registered under one of these names replaces its stand-in.
#pragma once

namespace zebtest {

void RegisterBlankPages();

} // namespace zebtest
