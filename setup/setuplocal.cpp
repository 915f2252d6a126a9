// Localised texts of the setup from the install language's file in the
// source folder, the dialog font fitted to the screen, and dialog templates
// rebuilt with both.
#include "setuplocal.h"
#include "setup.h"

#include "dlgtemplate.h"
#include "localtext.h"
#include "res/resource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <string>
#include <utility>
#include <vector>

// Loads the install language's key/text file into a hash table of texts by id, derives a dialog
// font from three of those texts and rebuilds dialog templates with both. LoadLocalization is the
// full path: it finds the file, has LoadLocalFile fill the table and build the font, then fits the
// font to the screen. GetString and the dialog functions read the result from one shared
// Localization, so they need a load first. FreeLocalization drops it again.
const int gSetupTextIds[] = {
#define SETUP_KEY(id, key) id,
#include "res/setup_keys.inc"
#undef SETUP_KEY
    -1,
};

namespace {

constexpr int kBucketCount = 100;
// LoadStringA cuts a key resource to this length, so a longer key in the file would not match its
// id.
constexpr int kKeyNameChars = 39;
constexpr size_t kLinePiece = 1023;
constexpr char kNotFound[] = "String not found!";
constexpr char kDefaultFace[] = "MS Sans Serif";
constexpr char kLocalFileKey[] = "%LocalFile";
constexpr int kDefaultPoints = 8;
constexpr int kMaxPoints = 20;
constexpr int kFirstTextId = 20000;

struct TextNode {
    int id;
    std::string text;
};

struct Localization {
    std::forward_list<TextNode>* buckets = nullptr;  // kBucketCount heads while loaded
    LOGFONTA font{};
    int pointSize = 0;
    HFONT fontObject = nullptr;
    int screenWidth = 0;   // 0: the screen's
    int dotsPerInch = 0;   // 0: the screen's
};

Localization& Local()
{
    static Localization local;
    return local;
}

// Falls back to the running executable's module while ghInstance is not set.
HINSTANCE Module()
{
    return ghInstance ? ghInstance : GetModuleHandleA(nullptr);
}

// The result is always positive, which FitFontToScreen relies on when it divides by it.
int DotsPerInch()
{
    if (Local().dotsPerInch > 0)
        return Local().dotsPerInch;
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

int ScreenWidth()
{
    return Local().screenWidth > 0 ? Local().screenWidth : GetSystemMetrics(SM_CXSCREEN);
}

using KeyTable = std::vector<std::pair<std::string, int>>;

// Each id's string resource holds the key that stands for it in the file; ids without such a
// resource are left out. The stable sort keeps equal keys in the order of ids, so the lookup
// returns the earliest one.
KeyTable BuildKeyTable(const int* ids)
{
    KeyTable keys;
    for (const int* id = ids; *id != -1; ++id) {
        char key[kKeyNameChars + 1];
        int length = LoadStringA(Module(), static_cast<UINT>(*id), key, sizeof key);
        if (length > 0)
            keys.emplace_back(std::string(key, length), *id);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    return keys;
}

int FindTextId(const KeyTable& keys, const std::string& key)
{
    // The comparison must stay the same as the sort in BuildKeyTable, or the binary search misses
    // keys. It is case-sensitive.
    auto found = std::lower_bound(keys.begin(), keys.end(), key, [](const auto& entry, const std::string& k) {
        return std::strcmp(entry.first.c_str(), k.c_str()) < 0;
    });
    return found != keys.end() && found->first == key ? found->second : -1;
}

// The pointer refers into the table and dies with the next load or FreeLocalization. Negative ids
// are turned away because their remainder would index before the first bucket.
const TextNode* FindText(int id)
{
    if (!Local().buckets || id < 0)
        return nullptr;
    for (const TextNode& node : Local().buckets[id % kBucketCount])
        if (node.id == id)
            return &node;
    return nullptr;
}

bool FindTextString(int id, std::string& text)
{
    const TextNode* node = FindText(id);
    if (!node)
        return false;
    text = node->text;
    return true;
}

void CreateLocalFont()
{
    if (Local().fontObject)
        DeleteObject(Local().fontObject);
    Local().fontObject = CreateFontIndirectA(&Local().font);
}

// Needs the texts loaded, since face, size and character set come from them, each with a default
// when its text is missing.
void BuildFont()
{
    LOGFONTA& font = Local().font;
    font = LOGFONTA{};
    std::string face;
    if (!FindTextString(gSetting.WindowsKind == kWindows31 ? IDT_FONT_WIN16 : IDT_FONT, face))
        face = kDefaultFace;
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face.c_str());
    font.lfWeight = 500;
    int points = kDefaultPoints;
    std::string text;
    if (FindTextString(IDT_FONT_SIZE, text)) {
        points = std::atoi(text.c_str());
        // A negative size falls back to 8 points and one above 20 is cut to 20.
        if (points < 0)
            points = kDefaultPoints;
        points = std::min(points, kMaxPoints);
    }
    // Points become pixels rounded up, then raised to an even number: 8 points at 96 dpi give (768
    // + 71) / 72 = 11, then 12. The negative lfHeight asks for character height without internal
    // leading.
    int height = (DotsPerInch() * points + 71) / 72;
    height = (height + 1) / 2 * 2;
    font.lfHeight = -height;
    Local().pointSize = points;
    long charSet = FindTextString(IDT_FONT_CHARSET, text) ? std::atol(text.c_str()) : 0;
    font.lfCharSet = static_cast<BYTE>(std::clamp(charSet, 0L, 255L));
    CreateLocalFont();
}

// A small screen font is raised to a minimum the screen's width asks for.
void FitFontToScreen()
{
    int width = ScreenWidth();
    // 1024 pixels and more ask for 12 points, 800 to 1023 for 11, narrower screens for 10.
    int minimum = width >= 1024 ? 12 : width < 800 ? 10 : 11;
    int dpi = DotsPerInch();
    int height = (dpi * minimum + 32) / 72;
    LOGFONTA& font = Local().font;
    if (std::abs(font.lfHeight) >= height)
        return;
    font.lfHeight = -height;
    // The point size must follow the new height, as templates carry points rather than pixels. At
    // 96 dpi a 12-point minimum gives 1184 / 72 = 16 pixels, and back (1152 + 95) / 96 = 12
    // points.
    Local().pointSize = (height * 72 + dpi - 1) / dpi;
    CreateLocalFont();
}

// Hands the current font and texts to the template builder. It reads the shared state at the time
// of each call, and ids below 20000 report no text even if the table were to hold them.
class SetupTexts : public TemplateTexts {
public:
    SetupTexts() { addFontWhenMissing = true; }
    bool Font(WORD& pointSize, std::string& face) const override
    {
        if (!Local().fontObject)
            return false;
        pointSize = static_cast<WORD>(Local().pointSize);
        face = Local().font.lfFaceName;
        return true;
    }
    bool ItemText(int id, std::string& text) const override { return id >= kFirstTextId && FindTextString(id, text); }
};

} // namespace

// Compares the Windows profile's language code without regard to case, so "DEA" gives 1. An
// unknown or absent code gives -1.
int GetSystemLanguage()
{
    struct Row {
        const char* code;
        int language;
    };
    static constexpr Row kRows[] = {
        {"enu", 0}, {"eng", 0}, {"ena", 0}, {"enc", 0}, {"enz", 0}, {"eni", 0}, {"deu", 1}, {"des", 1},
        {"dea", 1}, {"fra", 2}, {"frb", 2}, {"frs", 2}, {"frn", 2}, {"ara", 2}, {"jpn", 3}, {"cht", 4},
        {"chs", 5}, {"esp", 6}, {"esm", 6}, {"esn", 6}, {"cz", 7},  {"csy", 7}, {"pol", 8}, {"kor", 9},
        {"dan", 10}, {"ita", 11}, {"its", 11}, {"nld", 12}, {"nlb", 12}, {"ptb", 13}, {"ptg", 13}, {"sve", 14},
    };
    char language[16] = "";
    GetProfileStringA("Intl", "sLanguage", "", language, sizeof language);
    for (const Row& row : kRows)
        if (lstrcmpiA(language, row.code) == 0)
            return row.language;
    return -1;
}

// Can be called repeatedly, as pointers are cleared after release. Screen metrics set through
// SetLocalScreenMetrics survive.
void FreeLocalization()
{
    delete[] Local().buckets;
    Local().buckets = nullptr;
    if (Local().fontObject)
        DeleteObject(Local().fontObject);
    Local().fontObject = nullptr;
    Local().font = LOGFONTA{};
    Local().pointSize = 0;
}

int LoadLocalFile(const char* path, const int* ids)
{
    KeyTable keys = BuildKeyTable(ids);
    delete[] Local().buckets;
    Local().buckets = nullptr;
    // The old texts are already gone here, so a null path or a file that can't be opened leaves
    // the table unloaded.
    std::FILE* probe = path ? std::fopen(path, "rb") : nullptr;
    if (!probe)
        return 0;
    std::fclose(probe);
    Local().buckets = new std::forward_list<TextNode>[kBucketCount];

    LocalFileRules rules;
    rules.skipBlanksBeforeKey = true;
    rules.pieceLength = kLinePiece;
    bool read = ReadLocalFile(path, rules, [&](const std::string& key, const std::string& text) {
        int id = FindTextId(keys, key);
        // Keys without an id are ignored. Pushing to the front makes the last of several lines
        // with the same key win, because FindText stops at the first match.
        if (id >= 0)
            Local().buckets[id % kBucketCount].push_front({id, text});
    });
    if (!read)
        return 0;
    BuildFont();
    return 1;
}

int LoadLocalization(int language)
{
    FreeLocalization();
    int saved = gSetting.Language;
    // GetLocalString takes no language argument, so the requested one is put into the settings for
    // the call and restored right after, before any return. The name buffer carries the key in and
    // the file name out.
    gSetting.Language = language;
    char name[kListFieldChars];
    std::snprintf(name, sizeof name, "%s", kLocalFileKey);
    GetLocalString(name, gszSetupInf);
    gSetting.Language = saved;
    CharUpperA(name);
    // No separator is added, so gszSourceDir must end with a backslash.
    std::string path = std::string(gszSourceDir) + name;
    if (!IsFileExist(path.c_str())) {
        ShowSetupError(IDS_NO_LOCAL_FILE, path.c_str());
        return 0;
    }
    if (!LoadLocalFile(path.c_str(), gSetupTextIds)) {
        ShowSetupError(IDS_LOCAL_FILE_ERROR, path.c_str());
        return 0;
    }
    FitFontToScreen();
    return 1;
}

// Ids below 20000 come from the string resources and return the length copied; the others come
// from the table and return 1. A missing table text puts a visible placeholder in the buffer but
// returns 0.
int GetString(int id, char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    if (id < kFirstTextId)
        return LoadStringA(Module(), static_cast<UINT>(id), buffer, size);
    std::string text;
    if (!FindTextString(id, text)) {
        std::snprintf(buffer, size, "%s", kNotFound);
        return 0;
    }
    std::snprintf(buffer, size, "%s", text.c_str());
    return 1;
}

void SetWindowLocalText(HWND window, int id)
{
    char text[1024];
    // On failure the window keeps its present text instead of showing the placeholder.
    if (GetString(id, text, sizeof text))
        SetWindowTextA(window, text);
}

void SetDlgItemLocalText(HWND dialog, int controlId, int textId)
{
    SetWindowLocalText(GetDlgItem(dialog, controlId), textId);
}

int IsCommentLine(const char* text)
{
    return text && IsLocalCommentLine(text) ? 1 : 0;
}

// The caller owns the returned block and frees it with GlobalFree; null means the resource could
// not be loaded or built.
HGLOBAL BuildLocalDialogTemplate(LPCSTR name)
{
    UDialogTemplate dialog;
    if (!dialog.LoadResource(Module(), name))
        return nullptr;
    SetupTexts texts;
    return dialog.BuildWith(&texts);
}

INT_PTR DialogBoxLocalParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM parameter)
{
    HGLOBAL block = BuildLocalDialogTemplate(name);
    if (!block)
        return -1;
    auto* dialog = static_cast<DLGTEMPLATE*>(GlobalLock(block));
    // The call is modal, so the block stays locked until the dialog has closed. A template that
    // can't be built gives -1, the same value as a failed dialog call.
    INT_PTR result = dialog ? DialogBoxIndirectParamA(instance, dialog, parent, procedure, parameter) : -1;
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
}

INT_PTR DialogBoxLocal(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure)
{
    return DialogBoxLocalParam(instance, name, parent, procedure, 0);
}

HWND CreateDialogLocalParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM parameter)
{
    HGLOBAL block = BuildLocalDialogTemplate(name);
    if (!block)
        return nullptr;
    auto* dialog = static_cast<DLGTEMPLATE*>(GlobalLock(block));
    HWND window = dialog ? CreateDialogIndirectParamA(instance, dialog, parent, procedure, parameter) : nullptr;
    GlobalUnlock(block);
    // The template is needed only while the window is being created, so it can go although the
    // modeless dialog lives on.
    GlobalFree(block);
    return window;
}

HWND CreateDialogLocal(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure)
{
    return CreateDialogLocalParam(instance, name, parent, procedure, 0);
}

// Both outputs are left untouched when it returns false.
bool GetLocalDialogFont(LOGFONTA& font, int& pointSize)
{
    if (!Local().fontObject)
        return false;
    font = Local().font;
    pointSize = Local().pointSize;
    return true;
}

// Takes effect at the next load; a font that already exists is not refitted.
void SetLocalScreenMetrics(int width, int dotsPerInch)
{
    Local().screenWidth = width;
    Local().dotsPerInch = dotsPerInch;
}
