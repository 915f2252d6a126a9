/*
 * Wraps the standard Windows controls as objects that either create their window from a position
 * and style or bind to a control of a dialog resource. Settings that need a window are applied in
 * SetupWindow, once the handle exists. The edit control passes each typed character through its
 * validator before Windows sees it. The scroll bar keeps no position of its own: it reads and
 * writes the window's and holds every move within the range.
 */
#include "owl/controls.h"

#include <windows.h>

TControl::TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, title, module)
{
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP;
    Attr.X = x;
    Attr.Y = y;
    Attr.W = w;
    Attr.H = h;
    Attr.Id = id;
}

TControl::TControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module)
{
    // Only the id is set: style, place and size of such a control come from the dialog template.
    Attr.Id = resourceId;
    SetBoundToResource(true);
}

TButton::TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h, bool isDefault,
                 TModule* module)
    : TControl(parent, id, text, x, y, w, h, module)
{
    Attr.Style |= isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

TButton::TButton(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, module)
{
}

TStatic::TStatic(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT, TModule* module)
    : TControl(parent, id, text, x, y, w, h, module)
{
    // A static text takes no focus, so the tab stop that TControl gives is removed again.
    Attr.Style = (Attr.Style | SS_LEFT) & ~WS_TABSTOP;
}

TStatic::TStatic(TWindow* parent, int resourceId, UINT, TModule* module)
    : TControl(parent, resourceId, module)
{
}

DEFINE_RESPONSE_TABLE1(TEdit, TStatic)
    EV_WM_CHAR
END_RESPONSE_TABLE

TEdit::TEdit(TWindow* parent, int id, const char* text, int x, int y, int w, int h, UINT textLimit, bool multiline,
             TModule* module)
    : TStatic(parent, id, text, x, y, w, h, textLimit, module), TextLimit(textLimit)
{
    // Assigned, not added: this replaces the style set by TStatic, which brings the tab stop back
    // and drops WS_GROUP.
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
    if (multiline)
        Attr.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
}

TEdit::TEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TStatic(parent, resourceId, textLimit, module), TextLimit(textLimit)
{
}

void TEdit::SetupWindow()
{
    TStatic::SetupWindow();
    // A limit given to the constructor can be sent only now that the window exists. Zero sends
    // nothing and leaves the control's own limit.
    if (TextLimit)
        LimitText(TextLimit);
}

void TEdit::SetText(const std::string& text)
{
    SetWindowText(text.c_str());
    // Text set by the program must not count as an edit by the user.
    ClearModify();
}

void TEdit::LimitText(UINT limit)
{
    TextLimit = limit;
    if (HWindow)
        SendMessage(EM_LIMITTEXT, limit);
}

void TEdit::GetSelection(int& start, int& end) const
{
    // The positions are fetched through pointers to 32-bit values, because the message's packed
    // result has only 16 bits for each.
    DWORD s = 0;
    DWORD e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

// The validator sees the text as it would be after the key: the selection
// replaced by the typed character.
void TEdit::EvChar(UINT key, UINT, UINT)
{
    // Control characters such as Backspace (8) go past the validator, so a deletion is not checked
    // here.
    if (!Validator || key < ' ' || key > 0xFF) {
        DefaultProcessing();
        return;
    }
    std::string text = GetWindowText();
    int start = 0;
    int end = 0;
    GetSelection(start, end);
    // A start beyond the text would make the replace below throw, and an end before the start
    // would give a negative length.
    if (start > static_cast<int>(text.size()))
        start = static_cast<int>(text.size());
    if (end < start)
        end = start;
    // With "1234", characters 1 to 3 selected and '9' typed, the text to check is "194". Without a
    // selection the character is inserted.
    text.replace(start, end - start, 1, static_cast<char>(key));
    if (!Validator->IsValidInput(text, false)) {
        Validator->Error(this);
        // Leaving without DefaultProcessing swallows the key, so the control's text stays as it
        // was.
        return;
    }
    DefaultProcessing();
}

TScrollBar::TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    Attr.Style = (Attr.Style & ~WS_TABSTOP) | (isHScrollBar ? SBS_HORZ : SBS_VERT);
}

TScrollBar::TScrollBar(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, module)
{
}

void TScrollBar::SetupWindow()
{
    TControl::SetupWindow();
    // The range and position live in the window alone, so other values have to be set after this
    // has run.
    SetRange(0, 100);
    SetPosition(0);
}

void TScrollBar::GetRange(int& min, int& max) const
{
    min = 0;
    max = 0;
    ::GetScrollRange(HWindow, SB_CTL, &min, &max);
}

int TScrollBar::GetPosition() const
{
    return ::GetScrollPos(HWindow, SB_CTL);
}

void TScrollBar::SetRange(int min, int max)
{
    ::SetScrollRange(HWindow, SB_CTL, min, max, FALSE);
}

// The position is held within the range, and the bar is redrawn only when it really moves. Every
// other move in this class goes through here and relies on that.
void TScrollBar::SetPosition(int position)
{
    int min = 0;
    int max = 0;
    GetRange(min, max);
    if (position < min)
        position = min;
    if (position > max)
        position = max;
    if (position != GetPosition())
        ::SetScrollPos(HWindow, SB_CTL, position, TRUE);
}

// Moves by delta within the range; answers the movement made.
int TScrollBar::DeltaPos(int delta)
{
    // Measured and not assumed, as SetPosition may cut the move short: at 95 in a range of 0 to
    // 100, a delta of 10 ends at 100 and answers 5.
    int before = GetPosition();
    SetPosition(before + delta);
    return GetPosition() - before;
}

void TScrollBar::SBTop()
{
    int min = 0;
    int max = 0;
    GetRange(min, max);
    SetPosition(min);
}

void TScrollBar::SBBottom()
{
    int min = 0;
    int max = 0;
    GetRange(min, max);
    SetPosition(max);
}

// Turns a scroll code into a call of the matching member. The codes for left and right have the
// same values as those for up and down, so horizontal bars use the same cases. The thumb position
// goes only to the two thumb codes.
void TScrollBar::ScrollNotify(UINT scrollCode, int thumbPos)
{
    switch (scrollCode) {
    case SB_LINEUP: SBLineUp(); break;
    case SB_LINEDOWN: SBLineDown(); break;
    case SB_PAGEUP: SBPageUp(); break;
    case SB_PAGEDOWN: SBPageDown(); break;
    case SB_THUMBPOSITION: SBThumbPosition(thumbPos); break;
    case SB_THUMBTRACK: SBThumbTrack(thumbPos); break;
    case SB_TOP: SBTop(); break;
    case SB_BOTTOM: SBBottom(); break;
    case SB_ENDSCROLL: SBEndScroll(); break;
    default: break;
    }
}
