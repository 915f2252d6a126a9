/*
 * Wraps the standard list box, combo box, check box, radio button and group box controls.
 * Constructors that take a position only add style bits to Attr, which Create reads later, while
 * those that take a resource id leave the styles alone. The other methods hold no copy of the
 * items or the check state: each sends one or two messages to the control and hands back its
 * answer, so the control is the single source of truth. Errors therefore come back as the
 * control's own negative codes, except in GetString, which turns them into an empty string.
 */
#include "owl/listbox.h"

#include <vector>

TListBox::TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    // Without LBS_NOTIFY the list box sends its parent no selection or double-click notifications,
    // and EV_LBN_SELCHANGE and EV_LBN_DBLCLK entries would stay silent.
    Attr.Style |= LBS_NOTIFY | WS_VSCROLL | WS_BORDER;
}

TListBox::TListBox(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, module) {}

// Answers the index the item landed at. In a list with LBS_SORT that is its sorted place, not the
// end, so use the result rather than GetCount() - 1.
int TListBox::AddString(const std::string& text)
{
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// Index -1 appends. The item goes exactly where asked, even in a sorted list, so mixing this with
// AddString can break the order.
int TListBox::InsertString(const std::string& text, int index)
{
    return static_cast<int>(SendMessage(LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str())));
}

// Answers the number of items left, or LB_ERR for a bad index. Later items move down by one, so
// delete several from the highest index to the lowest.
int TListBox::DeleteString(int index)
{
    return static_cast<int>(SendMessage(LB_DELETESTRING, index));
}

void TListBox::ClearList()
{
    SendMessage(LB_RESETCONTENT);
}

int TListBox::GetCount() const
{
    return static_cast<int>(SendMessage(LB_GETCOUNT));
}

std::string TListBox::GetString(int index) const
{
    const LRESULT length = SendMessage(LB_GETTEXTLEN, index);
    if (length == LB_ERR || length < 0)
        return {};
    // The reported length leaves out the terminator: "abc" gives 3, so 4 bytes are needed. The
    // length may also exceed the real text, which is why the result is read up to the first null.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (SendMessage(LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data())) == LB_ERR)
        return {};
    return text.data();
}

// The search ignores case, begins after startIndex and wraps round: with 3 items and startIndex 1
// the order is 2, 0, 1. Pass -1 to search from the top.
int TListBox::FindExactString(const std::string& text, int startIndex) const
{
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, startIndex, reinterpret_cast<LPARAM>(text.c_str())));
}

int TListBox::GetSelIndex() const
{
    return static_cast<int>(SendMessage(LB_GETCURSEL));
}

// Index -1 clears the selection and still answers LB_ERR, so that result is no failure there. The
// parent gets no LBN_SELCHANGE for a selection set this way.
int TListBox::SetSelIndex(int index)
{
    return static_cast<int>(SendMessage(LB_SETCURSEL, index));
}

TComboBox::TComboBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, module)
{
    Attr.Style |= CBS_DROPDOWNLIST | WS_VSCROLL;
}

TComboBox::TComboBox(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, module) {}

int TComboBox::AddString(const std::string& text)
{
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void TComboBox::ClearList()
{
    SendMessage(CB_RESETCONTENT);
}

int TComboBox::GetCount() const
{
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}

std::string TComboBox::GetString(int index) const
{
    const LRESULT length = SendMessage(CB_GETLBTEXTLEN, index);
    if (length == CB_ERR || length < 0)
        return {};
    // One byte more than the reported length, for the terminator that CB_GETLBTEXT writes.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (SendMessage(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())) == CB_ERR)
        return {};
    return text.data();
}

int TComboBox::GetSelIndex() const
{
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}

int TComboBox::SetSelIndex(int index)
{
    return static_cast<int>(SendMessage(CB_SETCURSEL, index));
}

TCheckBox::TCheckBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module)
    : TButton(parent, id, text, x, y, w, h, false, module)
{
    Attr.Style = (Attr.Style & ~BS_PUSHBUTTON) | BS_AUTOCHECKBOX;
}

TCheckBox::TCheckBox(TWindow* parent, int resourceId, TModule* module) : TButton(parent, resourceId, module) {}

UINT TCheckBox::GetCheck() const
{
    return static_cast<UINT>(SendMessage(BM_GETCHECK));
}

void TCheckBox::SetCheck(UINT state)
{
    SendMessage(BM_SETCHECK, state);
}

TRadioButton::TRadioButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module)
    : TCheckBox(parent, id, text, x, y, w, h, module)
{
    // Button types are numbers, not independent flags, so the inherited one must be cleared first:
    // 3 (auto check box) or-ed with 9 (auto radio button) would give 11, an owner-drawn button.
    Attr.Style = (Attr.Style & ~BS_AUTOCHECKBOX) | BS_AUTORADIOBUTTON;
}

TRadioButton::TRadioButton(TWindow* parent, int resourceId, TModule* module) : TCheckBox(parent, resourceId, module)
{
}

TGroupBox::TGroupBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, text, x, y, w, h, module)
{
    // A group box is only a frame with a caption, so the Tab key must not stop on it.
    Attr.Style = (Attr.Style & ~WS_TABSTOP) | BS_GROUPBOX;
}

TGroupBox::TGroupBox(TWindow* parent, int resourceId, TModule* module) : TControl(parent, resourceId, module) {}
