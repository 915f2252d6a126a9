/*
 * Reads a dialog template resource into separate fields and writes it back as a new memory block,
 * with other texts or another font if wanted. LoadResource finds the resource and hands it to
 * Parse, which takes it apart through a WordReader; BuildWith then writes the fields in the same
 * order. Everything is counted in 16-bit words, and both directions must agree on the alignment of
 * the items. The rectangle methods work on the parsed coordinates, so a template has to be loaded
 * first.
 */
#include "dlgtemplate.h"

#include <cstring>
#include <string>

namespace {

// These are the predefined class atoms for buttons and static texts, the only controls whose
// titles BuildWith replaces.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
// Texts and face names are cut to this many wide characters.
constexpr int kMaxWideText = 256;

// Reads the template's words in order, never beyond the resource's end.
class WordReader {
public:
    // Keeps only the pointer, so the words must stay in memory while the reader is used.
    WordReader(const WORD* words, size_t count) : words_(words), count_(count) {}

    size_t Position() const { return pos_; }
    bool Read(void* out, size_t wordCount)
    {
        // pos_ never passes count_, so the subtraction cannot wrap, while pos_ + wordCount could.
        // A failed read leaves the position unchanged.
        if (count_ - pos_ < wordCount)
            return false;
        std::memcpy(out, words_ + pos_, wordCount * sizeof(WORD));
        pos_ += wordCount;
        return true;
    }
    bool Skip() { return pos_ < count_ ? (++pos_, true) : false; }
    // A field: the pair 0xFFFF, n, or the words up to and including the first 0.
    bool ReadField(TemplateField& field)
    {
        if (pos_ >= count_)
            return false;
        size_t length = 0;
        if (words_[pos_] == TemplateField::kOrdinalMarker) {
            length = 2;
        } else {
            while (pos_ + length < count_ && words_[pos_ + length] != 0)
                ++length;
            // This also catches a text without an end: with three words left and no zero among
            // them, length becomes 4 and the check below fails. An empty field is a single zero
            // word and is kept as such.
            ++length;  // the terminating zero
        }
        if (count_ - pos_ < length)
            return false;
        field.words.assign(words_ + pos_, words_ + pos_ + length);
        field.count = static_cast<uint32_t>(length);
        pos_ += length;
        return true;
    }

private:
    const WORD* words_;
    size_t count_;
    size_t pos_ = 0;
};

void Append(std::vector<WORD>& out, const void* data, size_t wordCount)
{
    const WORD* words = static_cast<const WORD*>(data);
    out.insert(out.end(), words, words + wordCount);
}

void AppendField(std::vector<WORD>& out, const TemplateField& field)
{
    out.insert(out.end(), field.words.begin(), field.words.end());
}

// An ANSI text as wide characters with a terminating zero word.
void AppendWide(std::vector<WORD>& out, const std::string& text)
{
    // The first call only measures. The size is passed explicitly, so no terminator is counted,
    // and an empty text gives 0 and ends as a single zero word.
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(length > 0 ? length : 0);
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    // The cut comes before the terminator is added, so a long text takes up to 257 words.
    if (wide.size() > static_cast<size_t>(kMaxWideText))
        wide.resize(kMaxWideText);
    out.insert(out.end(), wide.begin(), wide.end());
    out.push_back(0);
}

void AlignToDword(std::vector<WORD>& out)
{
    if (out.size() % 2)
        out.push_back(0);
}

} // namespace

bool UDialogTemplate::LoadResource(HMODULE module, LPCSTR name)
{
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (!found)
        return false;
    // The leading :: is needed because the method has the same name as the Windows function.
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    DWORD bytes = SizeofResource(module, found);
    bool parsed = Parse(static_cast<const WORD*>(data), bytes / sizeof(WORD));
    // Parse has copied all words into the fields, so nothing points into the resource any more.
    FreeResource(loaded);
    // Parse fills the fields as it goes, so a failure midway would leave half a template without
    // this.
    if (!parsed)
        Clear();
    return parsed;
}

void UDialogTemplate::Clear()
{
    header = DLGTEMPLATE{};
    menu = windowClass = title = face = TemplateField{};
    fontFlag = 0;
    pointSize = 0;
    items.clear();
}

bool UDialogTemplate::Parse(const WORD* words, size_t wordCount)
{
    WordReader reader(words, wordCount);
    DLGTEMPLATE head{};
    // The fixed part of the header is 18 bytes, hence 9 words; the same holds for each item's
    // header.
    if (!reader.Read(&head, 9) || !reader.ReadField(menu) || !reader.ReadField(windowClass) ||
        !reader.ReadField(title))
        return false;
    header = head;
    // Point size and face are present only with this style bit. Reading them without it would take
    // the first item's words for a font.
    if (header.style & DS_SETFONT) {
        fontFlag = 1;
        if (!reader.Read(&pointSize, 1) || !reader.ReadField(face))
            return false;
    }
    for (int i = 0; i < header.cdit; ++i) {
        // Items start on a DWORD boundary, so an odd position means one word of padding. A header
        // with three empty fields ends at 9 + 3 = 12, and nothing is skipped.
        if (reader.Position() % 2 && !reader.Skip())
            return false;
        UDlgItem item;
        if (!reader.Read(&item.header, 9) || !reader.ReadField(item.windowClass) || !reader.ReadField(item.title) ||
            !reader.ReadField(item.creationData))
            return false;
        items.push_back(std::move(item));
    }
    return true;
}

// With null texts the template is written back unchanged. The caller owns the returned block; null
// means that memory could not be had.
HGLOBAL UDialogTemplate::BuildWith(const TemplateTexts* texts) const
{
    std::vector<WORD> out;
    WORD pointSizeOut = pointSize;
    std::string faceOut;
    bool localFont = texts && texts->Font(pointSizeOut, faceOut);
    // A local font replaces an existing one, but is added to a template without a font only if
    // addFontWhenMissing asks for it.
    bool withFont = fontFlag || (localFont && texts->addFontWhenMissing);
    DLGTEMPLATE head = header;
    // The style bit has to match the font fields written below, since readers decide by it whether
    // they are there.
    if (withFont)
        head.style |= DS_SETFONT;
    Append(out, &head, 9);
    AppendField(out, menu);
    AppendField(out, windowClass);
    AppendField(out, title);
    if (withFont) {
        if (localFont) {
            out.push_back(pointSizeOut);
            AppendWide(out, faceOut);
        } else {
            out.push_back(pointSize);
            AppendField(out, face);
        }
    }
    for (const UDlgItem& item : items) {
        // Replaced texts change the length of an item, so the padding is worked out anew before
        // each one.
        AlignToDword(out);
        Append(out, &item.header, 9);
        AppendField(out, item.windowClass);
        std::string text;
        // ItemText is asked only after the class test has passed, so ids of other controls never
        // reach it.
        bool replace = texts &&
                       (item.windowClass.IsOrdinal(kButtonClass) || item.windowClass.IsOrdinal(kStaticClass)) &&
                       texts->ItemText(item.header.id, text);
        if (replace)
            AppendWide(out, text);
        else
            AppendField(out, item.title);
        AppendField(out, item.creationData);
    }

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, out.size() * sizeof(WORD));
    if (!block)
        return nullptr;
    // A movable block has no fixed address until it is locked.
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(data, out.data(), out.size() * sizeof(WORD));
    GlobalUnlock(block);
    return block;
}

bool UDialogTemplate::GetRect(RECT& rect) const
{
    rect = {header.x, header.y, header.x + header.cx, header.y + header.cy};
    return true;
}

bool UDialogTemplate::GetItemRect(int controlId, RECT& rect) const
{
    for (const UDlgItem& item : items) {
        const DLGITEMTEMPLATE& h = item.header;
        // Template ids are 16 bits wide, so -1 is compared as 65535. With duplicate ids the first
        // item wins, and rect stays unchanged when none matches.
        if (h.id == static_cast<WORD>(controlId)) {
            rect = {h.x, h.y, h.x + h.cx, h.y + h.cy};
            return true;
        }
    }
    return false;
}

bool UDialogTemplate::MapItemRect(int controlId, RECT& rect, const RECT& target) const
{
    RECT dialog;
    GetRect(dialog);
    RECT item{};
    // For an unknown control the item stays all zero; rect is still written, but the result is
    // false.
    bool found = GetItemRect(controlId, item);
    double dialogWidth = dialog.right - dialog.left;
    double dialogHeight = dialog.bottom - dialog.top;
    // A dialog without extent maps nothing (and must not divide by zero).
    if (dialogWidth <= 0 || dialogHeight <= 0)
        return false;
    double targetWidth = target.right - target.left;
    double targetHeight = target.bottom - target.top;
    rect.left = target.left + static_cast<LONG>((item.left - dialog.left) * targetWidth / dialogWidth);
    rect.top = target.top + static_cast<LONG>((item.top - dialog.top) * targetHeight / dialogHeight);
    // Width and height are scaled apart from the position, with fractions cut off: an item 50 wide
    // in a dialog 200 wide becomes 50 x 400 / 200 = 100 in a target 400 wide.
    rect.right = rect.left + static_cast<LONG>((item.right - item.left) * targetWidth / dialogWidth);
    rect.bottom = rect.top + static_cast<LONG>((item.bottom - item.top) * targetHeight / dialogHeight);
    return found;
}
