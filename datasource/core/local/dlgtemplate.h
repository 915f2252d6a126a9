// Dialog templates read from dialog resources and rebuilt
// in memory with the localised dialog font and control texts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One variable-length field of a template: either the ordinal pair
// 0xFFFF, n or a zero-terminated wide string (a lone 0 when empty).
struct TemplateField {
    static constexpr WORD kOrdinalMarker = 0xFFFF;

    uint32_t count = 0;           // 16-bit words held
    std::vector<WORD> words;
    uint32_t flag = 0;
    WORD marker = kOrdinalMarker;

    bool IsOrdinal(WORD ordinal) const { return count == 2 && words[0] == marker && words[1] == ordinal; }
};

// What a program puts into a rebuilt template: its dialog font (false: the
// template keeps its own) and the texts of button and static items by id.
struct TemplateTexts {
    virtual ~TemplateTexts() = default;
    virtual bool Font(WORD& pointSize, std::string& face) const = 0;
    virtual bool ItemText(int id, std::string& text) const = 0;
    // A template without a font gets the program's font (DS_SETFONT added).
    bool addFontWhenMissing = false;
};

class UDialogTemplate {
public:
    struct UDlgItem {
        DLGITEMTEMPLATE header{};
        TemplateField windowClass;
        TemplateField title;
        TemplateField creationData;
    };
    using ItemIterator = std::list<UDlgItem>::const_iterator;

    UDialogTemplate() = default;
    UDialogTemplate(const UDialogTemplate&) = delete;
    UDialogTemplate& operator=(const UDialogTemplate&) = delete;

    // Reads dialog resource `resourceId` of the data source's module.
    bool LoadResource(int resourceId);
    // Reads the dialog resource of that name (or MAKEINTRESOURCE id) of a module.
    bool LoadResource(HMODULE module, LPCSTR name);
    // A new movable, zero-filled, unlocked global block with the template;
    // with `localise` the font and the button and static texts come from the
    // localisation table. Null when there is no memory. The caller frees it.
    HGLOBAL Build(bool localise) const;
    // The same with a program's own texts; null texts copy the template.
    HGLOBAL BuildWith(const TemplateTexts* texts) const;

    bool GetRect(RECT& rect) const;
    bool GetItemRect(int controlId, RECT& rect) const;
    // The item's rectangle scaled from the dialog's rectangle into `target`.
    bool MapItemRect(int controlId, RECT& rect, const RECT& target) const;

    const DLGTEMPLATE& Header() const { return header; }
    bool HasFont() const { return fontFlag != 0; }
    WORD PointSize() const { return pointSize; }
    ItemIterator begin() const { return items.begin(); }
    ItemIterator end() const { return items.end(); }

private:
    bool Parse(const WORD* words, size_t wordCount);
    void Clear();

    DLGTEMPLATE header{};
    TemplateField menu;
    TemplateField windowClass;
    TemplateField title;
    TemplateField face;
    uint32_t fontFlag = 0;
    WORD pointSize = 0;
    std::list<UDlgItem> items;
};

static_assert(sizeof(DLGTEMPLATE) == 18, "dialog template header is 9 words");
static_assert(sizeof(DLGITEMTEMPLATE) == 18, "dialog item header is 9 words");
