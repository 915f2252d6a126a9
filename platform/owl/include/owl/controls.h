// Controls of the predefined window classes. Each is either created by its
// parent (the constructor with a position) or bound by id to a control of the
// parent dialog's template (the constructor with a resource id).
#pragma once

#include <memory>
#include <string>

#include "owl/validate.h"
#include "owl/window.h"

class TControl : public TWindow {
public:
    TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h, TModule* module = nullptr);
    TControl(TWindow* parent, int resourceId, TModule* module = nullptr);

    void EvPaint() override { DefaultProcessing(); }
};

class TButton : public TControl {
public:
    TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h, bool isDefault = false,
            TModule* module = nullptr);
    TButton(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return "BUTTON"; }
};

class TStatic : public TControl {
public:
    TStatic(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT textLimit = 0,
            TModule* module = nullptr);
    TStatic(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    const char* GetClassName() override { return "STATIC"; }

    void SetText(const std::string& text) { SetWindowText(text.c_str()); }
    std::string GetText() const { return GetWindowText(); }
};

class TEdit : public TStatic {
public:
    TEdit(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT textLimit = 0,
          bool multiline = false, TModule* module = nullptr);
    TEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    const char* GetClassName() override { return "EDIT"; }
    void SetupWindow() override;

    // The edit owns its validator; typed characters it refuses never reach
    // the text.
    void SetValidator(TValidator* validator) { Validator.reset(validator); }
    TValidator* GetValidator() const { return Validator.get(); }

    // Text set by the program leaves the edit unmodified.
    void SetText(const std::string& text);
    bool IsModified() const { return SendMessage(EM_GETMODIFY) != 0; }
    void ClearModify() { SendMessage(EM_SETMODIFY, FALSE); }
    void LimitText(UINT limit);
    void GetSelection(int& start, int& end) const;
    void SetSelection(int start, int end) { SendMessage(EM_SETSEL, start, end); }

    DECLARE_RESPONSE_TABLE(TEdit);

protected:
    void EvChar(UINT key, UINT repeatCount, UINT flags);

private:
    UINT TextLimit;
    std::unique_ptr<TValidator> Validator;
};

// A scroll bar whose range and position go through virtual operations, so a
// derived control can keep its own.
class TScrollBar : public TControl {
public:
    TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar, TModule* module = nullptr);
    TScrollBar(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return "SCROLLBAR"; }
    void SetupWindow() override;

    int LineMagnitude = 1;
    int PageMagnitude = 10;

    virtual void GetRange(int& min, int& max) const;
    virtual int GetPosition() const;
    virtual void SetRange(int min, int max);
    virtual void SetPosition(int position);
    int DeltaPos(int delta);

    // Scroll notifications from the parent.
    void ScrollNotify(UINT scrollCode, int thumbPos) override;
    virtual void SBLineUp() { DeltaPos(-LineMagnitude); }
    virtual void SBLineDown() { DeltaPos(LineMagnitude); }
    virtual void SBPageUp() { DeltaPos(-PageMagnitude); }
    virtual void SBPageDown() { DeltaPos(PageMagnitude); }
    virtual void SBThumbPosition(int thumbPos) { SetPosition(thumbPos); }
    virtual void SBThumbTrack(int thumbPos) { SetPosition(thumbPos); }
    virtual void SBTop();
    virtual void SBBottom();
    virtual void SBEndScroll() {}
};
