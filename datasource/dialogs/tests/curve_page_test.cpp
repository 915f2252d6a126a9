/*
 * Tests the curve page in two halves: reading and writing curve files on a page without a window,
 * then editing with the mouse, drawing and the file dialogs on a page in a window. Curves are
 * compared as text made by Describe, so a failure shows the points. Mouse tests turn levels into a
 * pixel with At and take the expected levels from that pixel with LevelsAt, since a pixel cannot
 * hit every level exactly. The file tests build their input from big-endian words and work in a
 * temporary folder of the process.
 */
#include "dlgcurve.h"
#include "enhance_page_fixture.h"
#include "local_texts.h"
#include "modal_dialog_driver.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<POINT> Points(const UCurve& curve)
{
    std::vector<POINT> points;
    for (int i = 0; i < curve.PointCount(); ++i)
        points.push_back(curve.GetPoint(i));
    return points;
}

// GCC 12 inlines the string concatenation and reports a memcpy overlap
// inside the standard library that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string Pt(POINT p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
#pragma GCC diagnostic pop

// One string for a whole curve, such as (0,0)(40,80)(255,255), compares count, order and values at
// once.
std::string Describe(const UCurve& curve)
{
    std::string text;
    for (const POINT& p : Points(curve))
        text += Pt(p);
    return text;
}

UCurve CurveOf(std::initializer_list<POINT> points)
{
    UCurve c;
    const POINT* p = points.begin();
    const POINT first = p[0], last = p[points.size() - 1];
    // The last point goes in before the first, because a first point to the right of the current
    // last one is refused. The list needs at least the two end points; with just these the loop
    // below does not run.
    c.SetLast(last.x, last.y);
    c.SetFirst(first.x, first.y);
    for (size_t i = 1; i + 1 < points.size(); ++i)
        c.AddPoint(p[i].x, p[i].y, true);
    return c;
}

std::string TempFolder()
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    // The process id keeps test programs that run at the same time out of each other's files.
    std::string path = std::string(folder) + "curve_files_" + std::to_string(GetCurrentProcessId());
    // The result is ignored on purpose: the folder already exists on every call after the first.
    CreateDirectoryA(path.c_str(), nullptr);
    return path + "\\";
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    // Binary mode keeps a byte 0x0A from being written as two bytes, which would shift the rest of
    // the record.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, which then fails the comparison in the
    // calling test.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Words big-endian, each written as given.
Bytes Words(std::initializer_list<int> words)
{
    Bytes out;
    for (int w : words) {
        // The high byte goes first: 255 becomes 00 FF and 0x0103 becomes 01 03. Values above 255
        // let a test set the high byte too.
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

// A count of 2, then the points (0,0) and (255,255), five words in all.
const Bytes kIdentityRecord = {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF};

TEST(CurveFile, FourIdentityCurvesGiveTheFiftyFourGoldenBytes)
{
    // The header is two words, the second being the number of records. Five records of 10 bytes
    // and the 4 header bytes make 54, although the page has only four curves.
    Bytes golden = {0x00, 0x01, 0x00, 0x05};
    for (int i = 0; i < 5; ++i)
        golden.insert(golden.end(), kIdentityRecord.begin(), kIdentityRecord.end());
    ASSERT_EQ(golden.size(), 54u);

    const std::string path = TempFolder() + "identity.acv";
    // A page that was given no curves holds four identity curves, and saving needs no window.
    UDlgCurve page(nullptr);
    ASSERT_TRUE(page.SaveCurveFile(path));
    EXPECT_EQ(ReadBytes(path), golden);
    DeleteFileA(path.c_str());
}

TEST(CurveFile, CurvesWithInnerPointsRoundTripExactly)
{
    const UCurve master = CurveOf({{0, 10}, {64, 90}, {128, 128}, {200, 230}, {255, 250}});
    const UCurve red = CurveOf({{5, 0}, {100, 60}, {250, 255}});
    const UCurve green = CurveOf({{0, 255}, {255, 0}});
    // Neighbouring points only one level apart must survive the trip as well.
    const UCurve blue = CurveOf({{0, 0}, {1, 200}, {254, 30}, {255, 255}});
    UDlgCurve saved(nullptr);
    saved.SetCurves(master, red, green, blue);
    const std::string path = TempFolder() + "round.acv";
    ASSERT_TRUE(saved.SaveCurveFile(path));
    // The master record as the format lays it out: count, then output, input.
    const Bytes bytes = ReadBytes(path);
    // Each point is written output first: (0,10) becomes the words 10, 0 and (64,90) becomes 90,
    // 64. Swapping the pair when saving and again when loading would pass the round trip, so the
    // bytes are checked too.
    const Bytes masterRecord = Words({5, 10, 0, 90, 64, 128, 128, 230, 200, 250, 255});
    ASSERT_GE(bytes.size(), 4 + masterRecord.size());
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 4 + long(masterRecord.size())), masterRecord);

    // A second page does the loading, so that the curves can only come from the file.
    UDlgCurve loaded(nullptr);
    EXPECT_EQ(loaded.LoadCurveFile(path), CurveFileRead::Ok);
    UCurve m, r, g, b;
    loaded.GetCurves(m, r, g, b);
    EXPECT_EQ(Describe(m), Describe(master));
    EXPECT_EQ(Describe(r), Describe(red));
    EXPECT_EQ(Describe(g), Describe(green));
    EXPECT_EQ(Describe(b), Describe(blue));
    DeleteFileA(path.c_str());
}

struct FileCase {
    const char* what;
    Bytes bytes;
    CurveFileRead result;
    // Expected curves after the load, master to blue; empty: unchanged.
    std::vector<std::string> curves;
};

// Differs from the identity, so a curve left alone can be told from one that was reset.
const std::string kStart = "(0,0)(40,80)(255,255)";
const std::string kIdentity = "(0,0)(255,255)";

std::vector<FileCase> FileCases()
{
    const Bytes two = Words({2, 0, 0, 255, 255});
    // Joins header and records into one file image, so a case can leave out or cut a part.
    auto file = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes inner = Words({3, 5, 0, 100, 50, 250, 255});  // (0,5)(50,100)(255,250)
    // Bad cases expect four unchanged curves even when records before the damage were good. A
    // short count is allowed: three records leave blue as it was, and of six only the first four
    // are used. In the record with high bytes set only the low ones count: 0x0103 is 3 points, and
    // 0x0405, 0xFF00 give output 5 at input 0.
    return {
        {"empty", {}, CurveFileRead::Bad, {}},
        {"one byte", {0x00}, CurveFileRead::Bad, {}},
        {"cut after the count", Words({1, 4}), CurveFileRead::Bad, {}},
        {"cut inside a record", file({Words({1, 4}), inner, Words({3, 0, 0, 100})}), CurveFileRead::Bad, {}},
        {"cut before the last record", file({Words({1, 4}), inner, inner, inner}), CurveFileRead::Bad, {}},
        {"a record of no points", file({Words({1, 2}), inner, Words({0})}), CurveFileRead::Bad, {}},
        {"a record of one point", file({Words({1, 1}), Words({1, 7, 3})}), CurveFileRead::Bad, {}},
        {"no curves", Words({1, 0}), CurveFileRead::Ok, {kStart, kStart, kStart, kStart}},
        {"three curves", file({Words({1, 3}), inner, two, inner}), CurveFileRead::Ok,
         {"(0,5)(50,100)(255,250)", kIdentity, "(0,5)(50,100)(255,250)", kStart}},
        {"six curves", file({Words({1, 6}), inner, inner, inner, two, inner, inner}), CurveFileRead::Ok,
         {"(0,5)(50,100)(255,250)", "(0,5)(50,100)(255,250)", "(0,5)(50,100)(255,250)", kIdentity}},
        {"high bytes set", file({Words({0x0701, 0x0105}), Words({0x0103, 0x0405, 0xFF00, 0x2064, 0x3332, 0x01FA, 0x11FF}),
                                 two, two, two}),
         CurveFileRead::Ok, {"(0,5)(50,100)(255,250)", kIdentity, kIdentity, kIdentity}},
        {"a first point right of the last is refused, the last taken",
         file({Words({1, 1}), Words({2, 10, 255, 200, 100})}), CurveFileRead::Ok,
         {"(0,0)(100,200)", kStart, kStart, kStart}},
    };
}

TEST(CurveFile, BadFilesAreRefusedWholeAndGoodOnesReadAsFarAsTheyGo)
{
    const std::string path = TempFolder() + "case.acv";
    const UCurve start = CurveOf({{0, 0}, {40, 80}, {255, 255}});
    for (const FileCase& c : FileCases()) {
        WriteBytes(path, c.bytes);
        // Each case gets a fresh page with the same start curves, so no result carries over to the
        // next.
        UDlgCurve page(nullptr);
        page.SetCurves(start, start, start, start);
        EXPECT_EQ(page.LoadCurveFile(path), c.result) << c.what;
        UCurve curves[4];
        page.GetCurves(curves[0], curves[1], curves[2], curves[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Describe(curves[i]), c.curves.empty() ? kStart : c.curves[size_t(i)]) << c.what << " curve " << i;
    }
    DeleteFileA(path.c_str());

    UDlgCurve page(nullptr);
    // A file that is not there has its own result, apart from Bad.
    EXPECT_EQ(page.LoadCurveFile(TempFolder() + "missing.acv"), CurveFileRead::CannotOpen);
}

TEST(CurveFile, AFailedSaveKeepsTheOldFileByteForByte)
{
    const std::string folder = TempFolder();
    const std::string path = folder + "readonly.acv";
    const Bytes old = Words({1, 1, 2, 0, 9, 255, 99});
    // A run that was broken off may have left the file read-only, and then it could not be written
    // here. The result does not matter if there is no such file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(path, old);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    UDlgCurve page(nullptr);
    EXPECT_FALSE(page.SaveCurveFile(path));
    EXPECT_EQ(ReadBytes(path), old);
    // The second way to fail: the target folder does not exist.
    EXPECT_FALSE(page.SaveCurveFile(folder + "no such folder\\new.acv"));
    // Windows refuses to delete a read-only file, so the attribute has to go first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());

    // Nothing but the target is left in the folder.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*.tmp").c_str(), &found);
    // The name is printed only when a file was found, and only then has the search filled it in.
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
}

// --- The page on the screen -------------------------------------------------

class CurvePage : public PageTest<UDlgCurve> {
protected:
    void SetUp() override
    {
        PageTest<UDlgCurve>::SetUp();
        // The page may be missing if the base set-up failed; the check avoids reading its graph
        // then.
        if (page)
            graph = page->GraphRect();
    }

    // The client point whose levels are nearest to (input, output).
    POINT At(int input, int output) const
    {
        // The inverse of LevelsAt up to rounding. In a graph 128 pixels wide input 64 lies at left
        // + 31 and reads back as 64, but 77 lies at left + 38 and reads back as 78. Expected
        // points therefore have to pass through both functions.
        return {graph.left - 1 + int(std::lround(input * graph.Width() / 256.0)),
                graph.bottom - 1 - int(std::lround(output * graph.Height() / 256.0))};
    }
    // The levels of a client point as the graph's mapping gives them.
    POINT LevelsAt(POINT p) const
    {
        auto clamp = [](long v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        // Clamping makes points outside the graph useful: below it the output is 0, and right of
        // it the input is 255. The 256 of the right edge also becomes 255.
        return {clamp(std::lround((p.x - graph.left + 1) * 256.0 / graph.Width())),
                clamp(std::lround((graph.bottom - 1 - p.y) * 256.0 / graph.Height()))};
    }
    std::string Master() const
    {
        UCurve m;
        page->GetCurve(m);
        return Describe(m);
    }
    void Press(POINT p) { Mouse(page->GetHandle(), WM_LBUTTONDOWN, p.x, p.y); }
    void Move(POINT p) { Mouse(page->GetHandle(), WM_MOUSEMOVE, p.x, p.y); }
    void Release(POINT p) { Mouse(page->GetHandle(), WM_LBUTTONUP, p.x, p.y); }

    TRect graph;
};

TEST_F(CurvePage, TheGraphIsSquareAndMapsTheMouseToLevels)
{
    EXPECT_EQ(graph.Width(), graph.Height());
    EXPECT_GT(graph.Width(), 100);
    const RECT area = ControlArea(page->GetHandle(), kIdCurveGraph);
    EXPECT_EQ(graph.left, area.left);
    EXPECT_EQ(graph.top, area.top);
    // Below the graph output 0; right of and above it 255.
    EXPECT_EQ(page->PointToLevels(TPoint(graph.left + 10, graph.bottom + 10)).y, 0);
    EXPECT_EQ(page->PointToLevels(TPoint(graph.right + 10, graph.top - 10)).x, 255);
    EXPECT_EQ(page->PointToLevels(TPoint(graph.right + 10, graph.top - 10)).y, 255);
    const POINT mid = At(128, 64);
    const TPoint levels = page->PointToLevels(TPoint(mid));
    // Ties the page's mapping to the one in this fixture, on which the expected points of the
    // tests below rest.
    EXPECT_EQ(Pt(levels), Pt(LevelsAt(mid)));
}

struct EditCase {
    const char* what;
    std::initializer_list<POINT> start;  // the master curve before
    POINT click;                          // levels to click at
    bool placedByLevels;                  // the expected curve holds the click's levels at `slot`
    // The index at which the clicked point is inserted into `others` to give the whole expected
    // curve.
    int slot;
    std::initializer_list<POINT> others;  // the rest of the expected points, in order
};

TEST_F(CurvePage, AClickMovesAnEndPointOrPlacesAnInnerPoint)
{
    const EditCase cases[] = {
        {"near the first end point moves it", {{0, 0}, {255, 255}}, {4, 3}, true, 0, {{255, 255}}},
        {"near the last end point moves it", {{0, 0}, {255, 255}}, {251, 250}, true, 1, {{0, 0}}},
        {"near both end points the first wins", {{120, 120}, {130, 130}}, {125, 125}, true, 0, {{130, 130}}},
        {"within 6 levels of an inner point replaces it", {{0, 0}, {100, 60}, {255, 255}}, {104, 150}, true, 1,
         {{0, 0}, {255, 255}}},
        {"elsewhere adds an inner point", {{0, 0}, {100, 60}, {255, 255}}, {180, 40}, true, 2,
         {{0, 0}, {100, 60}, {255, 255}}},
        {"below the graph gives output 0", {{0, 0}, {255, 255}}, {128, -10}, true, 1, {{0, 0}, {255, 255}}},
    };
    // Nearness is judged by the input alone: the click at (104,150) replaces (100,60), 4 levels
    // away, although the outputs lie 90 apart. Between end points at 120 and 130 a click at 125 is
    // equally near to both and moves the first.
    for (const EditCase& c : cases) {
        const UCurve start = CurveOf(c.start);
        page->SetCurves(start, start, start, start);
        const POINT p = At(c.click.x, c.click.y);
        Press(p);
        Release(p);
        std::vector<POINT> expected(c.others);
        POINT placed = LevelsAt(p);
        // For the added point the slot is 2: the others are (0,0)(100,60)(255,255), and the click
        // near (180,40) belongs between the second and the third.
        expected.insert(expected.begin() + c.slot, placed);
        std::string want;
        for (POINT e : expected)
            want += Pt(e);
        EXPECT_EQ(Master(), want) << c.what << " at " << Pt(p);
    }
}

TEST_F(CurvePage, DraggingOutOfTheAreaDeletesAnInnerPointButNotAnEndPoint)
{
    const UCurve start = CurveOf({{0, 0}, {100, 60}, {255, 255}});
    page->SetCurves(start, start, start, start);
    // Setting the curves has already told the dialog, so the list is emptied before the drag.
    dialog.updates.clear();
    Press(At(100, 60));
    Move(At(120, 90));
    // The grabbed point moves along instead of a second one being added, so there are still three
    // points.
    EXPECT_EQ(Master(), "(0,0)" + Pt(LevelsAt(At(120, 90))) + "(255,255)");
    // 20 pixels outside still counts; 21 does not.
    Move({graph.right + 19, At(120, 90).y});
    EXPECT_TRUE(page->IsDragging());
    Move({graph.right + 21, At(120, 90).y});
    EXPECT_FALSE(page->IsDragging());
    // Without its only inner point the curve is the identity again.
    EXPECT_EQ(Master(), kIdentity);
    // The drag ended without the button being released, so the page has to give up the capture
    // itself.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(dialog.updates.empty());
    for (int all : dialog.updates)
        EXPECT_EQ(all, 0);

    // The last end point dragged and taken out stays where it was last moved.
    Press(At(253, 253));
    // The press at 253 is near the last end point, so the move takes that point along.
    Move(At(230, 240));
    const POINT moved = LevelsAt(At(230, 240));
    // More than 20 pixels above the graph, which ends the drag; these levels must not reach the
    // curve.
    Move({graph.left + 40, graph.top - 25});
    EXPECT_FALSE(page->IsDragging());
    EXPECT_EQ(Master(), "(0,0)" + Pt(moved));
}

TEST_F(CurvePage, TheReadOutsFollowTheMouseAndChannelsKeepTheirOwnCurves)
{
    const POINT p = At(77, 33);
    // No button is down here: the read-outs follow a mere move.
    Move(p);
    const POINT levels = LevelsAt(p);
    EXPECT_EQ(ItemText(page->GetHandle(), kIdCurveInputLevel), std::to_string(levels.x));
    EXPECT_EQ(ItemText(page->GetHandle(), kIdCurveOutputLevel), std::to_string(levels.y));
    // The pick cursor over the curve (the identity), the cross-hair off it
    // and the arrow outside the active area.
    EXPECT_FALSE(page->IsOverCurve());
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_CROSS));
    // Three levels off the diagonal still counts as over the curve.
    Move(At(150, 153));
    EXPECT_TRUE(page->IsOverCurve());
    EXPECT_EQ(GetCursor(), PageCursor());
    Move({graph.left - 25, graph.top});
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));

    SendMessageA(GetDlgItem(page->GetHandle(), kIdCurveGreen), BM_CLICK, 0, 0);
    // Channels are numbered from 0 for the master, so green is 2.
    EXPECT_EQ(page->Channel(), 2);
    dialog.updates.clear();
    Press(At(128, 200));
    Release(At(128, 200));
    // Press and release together tell the dialog once, not twice.
    EXPECT_EQ(dialog.updates.size(), 1u);
    UCurve m, r, g, b;
    page->GetCurves(m, r, g, b);
    EXPECT_EQ(Describe(m), kIdentity);
    EXPECT_EQ(Describe(g), "(0,0)" + Pt(LevelsAt(At(128, 200))) + "(255,255)");
    // Choosing a channel changes no curve, so the dialog is not told.
    SendMessageA(GetDlgItem(page->GetHandle(), kIdCurveMaster), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.updates.size(), 1u);
}

TEST_F(CurvePage, ASingleChannelJobKeepsRedGreenAndBlueDisabled)
{
    const UCurve gray = CurveOf({{0, 20}, {128, 100}, {255, 240}});
    // SetCurve with one curve is the single-channel form; it switches off the three colour buttons
    // and leaves the master button on.
    page->SetCurve(gray);
    EXPECT_EQ(dialog.updates.size(), 1u);
    UCurve back;
    page->GetCurve(back);
    EXPECT_EQ(Describe(back), Describe(gray));
    for (int id : {kIdCurveRed, kIdCurveGreen, kIdCurveBlue})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page->GetHandle(), id))) << id;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page->GetHandle(), kIdCurveMaster)));
    // Setting another curve must not enable the buttons again.
    page->SetCurve(UCurve());
    for (int id : {kIdCurveRed, kIdCurveGreen, kIdCurveBlue})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page->GetHandle(), id))) << id;
}

TEST_F(CurvePage, TheCurveIsDrawnInvertedSoThatAChangeLeavesNoTrace)
{
    const int w = graph.Width();
    // The spacing of the grid lines. With w = 202 it is 50, so the lines stand at 50, 100 and 150,
    // and s / 2 = 25 samples the curve between them.
    const int s = (w - 2) / 4;
    // Black within a pixel of the diagonal (the identity) at column i.
    auto onDiagonal = [&](HDC dc, int i) {
        // One pixel of tolerance up and down, as the exact row of a drawn line depends on
        // rounding.
        for (int dy = -1; dy <= 1; ++dy)
            if (GetPixel(dc, graph.left + i, graph.bottom - 1 - i + dy) == RGB(0, 0, 0))
                return true;
        return false;
    };
    RedrawWindow(page->GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(page->GetHandle());
    for (int i : {s / 2, s + s / 2, 2 * s + s / 2 + 5, 3 * s + s / 2})
        EXPECT_TRUE(onDiagonal(dc, i)) << i;
    // The grid: dotted lines at left + k x s.
    int gridBlack = 0;
    // 38 rows of the first grid line, far above the place where the identity crosses that column.
    // The limits accept a dotted line and reject both a missing one (0) and a solid one (38).
    for (int y = graph.top + 2; y < graph.top + 40; ++y)
        gridBlack += GetPixel(dc, graph.left + s, y) == RGB(0, 0, 0);
    EXPECT_GT(gridBlack, 8);
    EXPECT_LT(gridBlack, 30);
    // The end-point markers: 4 x 4 around the first point, less the line.
    EXPECT_EQ(GetPixel(dc, graph.left + 2, graph.bottom), RGB(0, 0, 0));

    // The falling curve replaces the rising one without a repaint.
    const UCurve falling = CurveOf({{0, 255}, {255, 0}});
    page->SetCurves(falling, falling, falling, falling);
    // Only the outer columns are used: near the middle the rising and the falling curve cross, and
    // a black pixel could belong to either.
    for (int i : {s / 2, 3 * s + s / 2}) {
        // The old curve must be gone, to white, without an invalidation in between: inverting the
        // same pixels a second time restores them.
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_EQ(GetPixel(dc, graph.left + i, graph.bottom - 1 - i + dy), RGB(255, 255, 255)) << i;
        // The falling curve runs from the top left corner, so column i is expected at row top + i,
        // give or take one.
        EXPECT_TRUE(GetPixel(dc, graph.left + i, graph.top + i) == RGB(0, 0, 0) ||
                    GetPixel(dc, graph.left + i, graph.top + i + 1) == RGB(0, 0, 0) ||
                    GetPixel(dc, graph.left + i, graph.top + i - 1) == RGB(0, 0, 0)) << i;
    }
    ReleaseDC(page->GetHandle(), dc);
}

TEST_F(CurvePage, LoadShowsTheReadErrorWithThePathAndChangesNothing)
{
    RecordedBoxes boxes;
    // Supplies the message text with its %s, so the test can look for the path in the box.
    LocalTextsFile texts("MsgErrorReadFile Cannot read %s\n");
    const std::string path = TempFolder() + "bad.acv";
    // The header promises four records, but the file ends within the first, after its count of 2
    // and one word.
    WriteBytes(path, Words({1, 4, 2, 0}));
    const UCurve start = CurveOf({{0, 0}, {40, 80}, {255, 255}});
    page->SetCurves(start, start, start, start);
    dialog.updates.clear();
    {
        // The driver has to exist before the button is clicked: the click opens a modal dialog,
        // and SendMessageA returns only after that has closed.
        ModalDialogDriver driver([](HWND w) { return GetDlgItem(w, 1136) != nullptr; },
                                 [&path](HWND common) {
                                     // The file name field is looked up under two ids; 1148 is
                                     // used when the dialog has no control 1152.
                                     HWND name = GetDlgItem(common, 1152) ? GetDlgItem(common, 1152) : GetDlgItem(common, 1148);
                                     SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
                                     // Posted and not sent, so this function can return before the
                                     // dialog handles OK and closes.
                                     PostMessageA(common, WM_COMMAND, IDOK, 0);
                                 });
        SendMessageA(GetDlgItem(page->GetHandle(), kIdLoad), BM_CLICK, 0, 0);
        EXPECT_TRUE(driver.Ran());
    }
    // The check has to stop the test on failure, because the next line reads the first box.
    ASSERT_EQ(RecordedBoxes::Texts().size(), 1u);
    EXPECT_NE(RecordedBoxes::Texts()[0].find(path), std::string::npos) << RecordedBoxes::Texts()[0];
    EXPECT_EQ(Master(), kStart);
    // A failed load changes no curve, so the dialog must not be told either.
    EXPECT_TRUE(dialog.updates.empty());
    DeleteFileA(path.c_str());
}

TEST_F(CurvePage, SaveShowsTheWriteErrorWithThePath)
{
    RecordedBoxes boxes;
    LocalTextsFile texts("MsgErrorWriteFile Cannot write %s\n");
    const std::string path = TempFolder() + "kept.acv";
    const Bytes old = Words({1, 0});
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(path, old);
    // The read-only target makes the save fail after the user has chosen the file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    {
        ModalDialogDriver driver([](HWND w) { return GetDlgItem(w, 1136) != nullptr; },
                                 [&path](HWND common) {
                                     HWND name = GetDlgItem(common, 1152) ? GetDlgItem(common, 1152) : GetDlgItem(common, 1148);
                                     SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
                                     PostMessageA(common, WM_COMMAND, IDOK, 0);
                                     // The overwrite question, when the system asks it.
                                     for (int i = 0; i < 50; ++i) {
                                         Sleep(20);
                                         HWND ask = FindWindowA("#32770", nullptr);
                                         // The file dialog has the same window class, so it is
                                         // skipped by its handle, and a Yes button is required
                                         // before the window is answered.
                                         if (ask && ask != common && GetDlgItem(ask, IDYES)) {
                                             PostMessageA(ask, WM_COMMAND, IDYES, 0);
                                             break;
                                         }
                                     }
                                 });
        SendMessageA(GetDlgItem(page->GetHandle(), kIdSave), BM_CLICK, 0, 0);
        EXPECT_TRUE(driver.Ran());
    }
    ASSERT_EQ(RecordedBoxes::Texts().size(), 1u);
    EXPECT_NE(RecordedBoxes::Texts()[0].find(path), std::string::npos) << RecordedBoxes::Texts()[0];
    // The failed save must leave the old bytes in place, even after the overwrite question was
    // answered with Yes.
    EXPECT_EQ(ReadBytes(path), old);
    // Made writable again, or the file could not be deleted.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

} // namespace
