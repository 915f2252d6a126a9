#include "dlgtemplate.h"

#include "local.h"

namespace {

// The data source's texts: its font replaces a template's font, a template
// without one keeps none.
class LocalTexts : public TemplateTexts {
public:
    bool Font(WORD& pointSize, std::string& face) const override
    {
        pointSize = static_cast<WORD>(local.FontPointSize());
        face = local.FontFace();
        return true;
    }
    bool ItemText(int id, std::string& text) const override { return local.GetText(id, text); }

private:
    ULocal local;
};

} // namespace

bool UDialogTemplate::LoadResource(int resourceId)
{
    return LoadResource(LocalResourceModule(), MAKEINTRESOURCEA(resourceId));
}

HGLOBAL UDialogTemplate::Build(bool localise) const
{
    if (!localise)
        return BuildWith(nullptr);
    LocalTexts texts;
    return BuildWith(&texts);
}
