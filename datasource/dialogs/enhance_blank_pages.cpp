// Until the curves, neutralize, colour adjustment and balance pages are
// built, their tab positions hold empty pages that load and store nothing.
#include "enhance_ids.h"
#include "enhance_page.h"
#include "udialog.h"

UDialog* CreateEnhancePage(int32_t tab, TWindow* parent)
{
    if (tab < 1 || tab > 4)
        return nullptr;
    return new UDialog(parent, IDD_ENHANCE_BLANK_PAGE);
}
