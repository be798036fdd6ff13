/*
 * Registers two page builders under the driver-library and GUX tab names, each making a page that
 * adds nothing to its base page but its sheet name and title.
 */
#include "support/BlankPages.h"

#include "app/Page.h"

namespace zebtest {
namespace {

class TBlankPage final : public TPage {
public:
    TBlankPage(TMainForm& m, const QString& sheet, const QString& title) : TPage(m, sheet, title) {}
};

} // namespace

void RegisterBlankPages() {
    RegisterPage("TabSheet1", {.place = 1, .shown = true}, [](TMainForm& m) {
        return new TBlankPage(m, "TabSheet1", QString::fromUtf8("动态链接库测试"));
    });
    RegisterPage("TabSheet2", {.place = 2, .shown = true},
                 [](TMainForm& m) { return new TBlankPage(m, "TabSheet2", "GUX"); });
}

} // namespace zebtest
