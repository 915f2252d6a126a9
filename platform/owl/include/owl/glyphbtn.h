// A push button showing a bitmap: window class "OWL_GlyphBtn", usable in
// dialog templates once a TGlyphButton object exists (or after
// RegisterGlyphButtonClass). Raised when up, sunken with the picture moved
// one pixel when pressed; a release over it sends BN_CLICKED to the parent.
// BM_SETIMAGE (IMAGE_BITMAP) sets the picture, which stays the caller's.
#pragma once

#include "owl/controls.h"

inline constexpr char kGlyphButtonClass[] = "OWL_GlyphBtn";

// Registers the window class once per process; false when that failed.
bool RegisterGlyphButtonClass();

class TGlyphButton : public TControl {
public:
    TGlyphButton(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TGlyphButton(TWindow* parent, int resourceId, TModule* module = nullptr);
    ~TGlyphButton() override;
    const char* GetClassName() override { return kGlyphButtonClass; }
    void SetupWindow() override;

    // The normal picture: a bitmap resource of the module, owned by the
    // button; may be set before the window exists.
    bool SetGlyph(HINSTANCE module, int bitmapId);
    HBITMAP GetGlyph() const { return Glyph; }

private:
    HBITMAP Glyph = nullptr;
};
