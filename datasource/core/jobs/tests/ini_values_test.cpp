/*
 * Checks typed reads and writes of INI keys against a real temporary file that the fixture creates
 * anew for each test. Reader tests put text in the file, preset the target to a value the file
 * does not hold, and then look at both the returned flag and the target. That pair tells a value
 * that was taken from one that was refused. Writer tests compare the file text, so key names, key
 * order and number format are part of the contract. Groups such as rectangles, channels, curves
 * and scales are taken whole or not at all.
 */
#include "jobs/ini_values.h"

#include "ini_fixture.h"
#include "test_profile.h"
#include "tone/balance.h"
#include "tone/curve.h"

#include <gtest/gtest.h>

namespace {

// Must match the [S] header spelled out in the texts below, or the reads would find no keys.
constexpr char kSection[] = "S";

class IniValues : public ::testing::Test {
protected:
    const char* file() const { return ini.path(); }
    TempIniFile ini;
};

TEST_F(IniValues, IntegerSentinelAndMissingKeysLeaveTarget)
{
    // An integer of -32766 counts as a missing key, so it cannot be stored and read back. Word=abc
    // does count as present and converts to 0.
    ini.Write("[S]\r\nMinus=-5\r\nSentinel=-32766\r\nWord=abc\r\nEmpty=\r\n");
    struct Case {
        const char* key;
        bool changed;
        int32_t value;
    } cases[] = {{"Minus", true, -5}, {"Sentinel", false, 77}, {"Word", true, 0},
                 {"Absent", false, 77}};
    for (const Case& c : cases) {
        // Starts again at 77 for each case, so a value left by the case before cannot pass for an
        // untouched target.
        int32_t v = 77;
        EXPECT_EQ(ReadIniInt(file(), kSection, c.key, v), c.changed) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
}

TEST_F(IniValues, FloatAndTextReadsNeedAValue)
{
    ini.Write("[S]\r\nF=2.75\r\nLetters=abc\r\nEmpty=\r\nT=hello world\r\n");
    float f = 9.0f;
    EXPECT_TRUE(ReadIniFloat(file(), kSection, "F", f));
    EXPECT_EQ(f, 2.75f);
    // Text without digits is still a value: the read succeeds and stores 0. An empty value or an
    // absent key fails instead.
    EXPECT_TRUE(ReadIniFloat(file(), kSection, "Letters", f));
    EXPECT_EQ(f, 0.0f);
    // The read of Letters left 0 here, so the preset is restored before the two reads that must
    // not touch it.
    f = 9.0f;
    EXPECT_FALSE(ReadIniFloat(file(), kSection, "Empty", f));
    EXPECT_FALSE(ReadIniFloat(file(), kSection, "Absent", f));
    EXPECT_EQ(f, 9.0f);

    std::string t = "keep";
    EXPECT_FALSE(ReadIniString(file(), kSection, "Empty", t));
    EXPECT_EQ(t, "keep");
    EXPECT_TRUE(ReadIniString(file(), kSection, "T", t));
    EXPECT_EQ(t, "hello world");
}

TEST_F(IniValues, IncompleteGroupsLeaveTargetUnchanged)
{
    // R lacks Bottom, C lacks Gray and V lacks Custom2. Q has its four keys, but the -32766 in
    // QBottom makes that one count as missing.
    ini.Write("[S]\r\nRLeft=1\r\nRTop=2\r\nRRight=3\r\n"
              "CRed=1\r\nCGreen=2\r\nCBlue=3\r\nCMaster=4\r\n"
              "VCustom1=5\r\nVCustom3=6\r\n"
              "QLeft=1\r\nQTop=2\r\nQRight=3\r\nQBottom=-32766\r\n");
    TRect r(10, 20, 30, 40);
    EXPECT_FALSE(ReadIniRect(file(), kSection, "R", r));
    EXPECT_FALSE(ReadIniRect(file(), kSection, "Q", r));
    // One check serves both failed reads. A reader that stored each side as it found it would have
    // left 1, 2, 3 in the first three sides.
    EXPECT_EQ(r, TRect(10, 20, 30, 40));

    ChannelValues c;
    c.Fill(9);
    EXPECT_FALSE(ReadIniChannels(file(), kSection, "C", c));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.At(i), 9);

    // The file holds 5 and 6 for the outer two values, so 7 and 9 surviving shows that the gap in
    // the middle stops the whole group.
    ValueTriple v(7, 8, 9);
    EXPECT_FALSE(ReadIniCustomValues(file(), kSection, "V", v));
    EXPECT_EQ(v.At(0), 7);
    EXPECT_EQ(v.At(1), 8);
    EXPECT_EQ(v.At(2), 9);
}

TEST_F(IniValues, WritersGiveKeysInOrder)
{
    ChannelValues c;
    // Gives the channels 10 to 14, all different, so two swapped channels would show in the text.
    for (int i = 0; i < 5; ++i)
        c.At(i) = 10 + i;
    WriteIniRect(file(), kSection, "R", TRect(1, -2, 3, 4));
    WriteIniChannels(file(), kSection, "H", c);
    WriteIniCustomValues(file(), kSection, "D", ValueTriple(50, 100, 200));
    WriteIniFloat(file(), kSection, "F", 1.0f);
    // The keys follow the order of the calls under a single section header, and floats get six
    // decimals.
    EXPECT_EQ(ini.Read(),
              "[S]\r\nRLeft=1\r\nRTop=-2\r\nRRight=3\r\nRBottom=4\r\n"
              "HRed=10\r\nHGreen=11\r\nHBlue=12\r\nHMaster=13\r\nHGray=14\r\n"
              "DCustom1=50\r\nDCustom2=100\r\nDCustom3=200\r\nF=1.000000\r\n");
}

TEST_F(IniValues, ProfileNeedsAllFourTextsAndLosesItsIndex)
{
    // The E group has its four keys, but an empty description counts as no value and fails the
    // group.
    ini.Write("[S]\r\nPManufacture=Maker\r\nPModel=Model X\r\nPSetting=Matte\r\n"
              "PDescription=Proof\r\n"
              "EManufacture=Maker\r\nEModel=M\r\nESetting=S\r\nEDescription=\r\n");
    TestProfile p;
    p.description = "old";
    p.index = 4;
    EXPECT_FALSE(ReadIniProfileRef(file(), kSection, "E", p));
    EXPECT_EQ(p.description, "old");
    EXPECT_EQ(p.index, 4);

    EXPECT_TRUE(ReadIniProfileRef(file(), kSection, "P", p));
    EXPECT_EQ(p.manufacturer, "Maker");
    EXPECT_EQ(p.model, "Model X");
    EXPECT_EQ(p.setting, "Matte");
    EXPECT_EQ(p.description, "Proof");
    // A successful read replaces the old index 4 with -1, because the file holds the four texts
    // and no index.
    EXPECT_EQ(p.index, -1);
}

TEST_F(IniValues, ProfileWithoutIndexWritesEmptyTexts)
{
    TestProfile chosen{"Maker", "Model", "Setting", "Desc", 3};
    // Differs from chosen in the index alone, so the empty texts written for B can come from
    // nothing but the -1.
    TestProfile none{"Maker", "Model", "Setting", "Desc", -1};
    WriteIniProfileRef(file(), kSection, "A", chosen);
    WriteIniProfileRef(file(), kSection, "B", none);
    EXPECT_EQ(ini.Read(),
              "[S]\r\nAManufacture=Maker\r\nAModel=Model\r\nASetting=Setting\r\n"
              "ADescription=Desc\r\nBManufacture=\r\nBModel=\r\nBSetting=\r\nBDescription=\r\n");
}

TEST_F(IniValues, HslTruncatesTowardZeroAndNeedsAllThree)
{
    // Shows the conversion from float text: -12.9 becomes -12, where rounding down would give -13,
    // and 12.9 becomes 12, where rounding to nearest would give 13. B has no Light key.
    ini.Write("[S]\r\nAHue=-12.9\r\nASat=12.9\r\nALight=1e30\r\nBHue=1\r\nBSat=2\r\n");
    UAdjust2 a;
    EXPECT_TRUE(ReadIniHsl(file(), kSection, "A", a));
    EXPECT_EQ(a.hue, -12);
    EXPECT_EQ(a.saturation, 12);
    EXPECT_EQ(a.lightness, INT32_MAX);  // saturates, never wraps

    UAdjust2 b;
    EXPECT_FALSE(ReadIniHsl(file(), kSection, "B", b));
    EXPECT_EQ(b, UAdjust2());
}

TEST_F(IniValues, BalanceWrittenToneByToneAndTakenWhole)
{
    UBalance b;
    // Makes the nine values distinct and nonzero. Tone 1, axis 2 gives 1 * 10 + 2 + 1 = 13, which
    // is expected under BalYellow1.
    for (int tone = 0; tone < 3; ++tone)
        for (int axis = 0; axis < 3; ++axis)
            b.Value(tone, axis) = tone * 10 + axis + 1;
    WriteIniBalance(file(), kSection, "Bal", b);
    EXPECT_EQ(ini.Read(),
              "[S]\r\nBalCyan0=1\r\nBalMagenta0=2\r\nBalYellow0=3\r\n"
              "BalCyan1=11\r\nBalMagenta1=12\r\nBalYellow1=13\r\n"
              "BalCyan2=21\r\nBalMagenta2=22\r\nBalYellow2=23\r\n");

    UBalance back;
    EXPECT_TRUE(ReadIniBalance(file(), kSection, "Bal", back));
    EXPECT_EQ(back, b);

    // A null string makes this Windows call delete the key, which leaves eight of the nine values
    // in the file.
    WritePrivateProfileStringA(kSection, "BalYellow1", nullptr, file());
    UBalance kept;
    kept.Value(0, 0) = 42;
    EXPECT_FALSE(ReadIniBalance(file(), kSection, "Bal", kept));
    EXPECT_EQ(kept.Value(0, 0), 42);
    // The file still holds 23 for this cell, so 0 shows that values after the gap were not stored
    // either.
    EXPECT_EQ(kept.Value(2, 2), 0);
}

TEST_F(IniValues, CurveReadsOnlyRisingPoints)
{
    // One has a single point, Eq repeats x = 0, Neg starts at x = -1, and Short announces four
    // points but holds two. Id and K are valid.
    ini.Write("[S]\r\n"
              "OneNum=1\r\nOne0X=0\r\nOne0Y=0\r\n"
              "EqNum=3\r\nEq0X=0\r\nEq0Y=0\r\nEq1X=0\r\nEq1Y=9\r\nEq2X=255\r\nEq2Y=255\r\n"
              "NegNum=2\r\nNeg0X=-1\r\nNeg0Y=0\r\nNeg1X=255\r\nNeg1Y=255\r\n"
              "ShortNum=4\r\nShort0X=0\r\nShort0Y=0\r\nShort1X=100\r\nShort1Y=120\r\n"
              "IdNum=2\r\nId0X=0\r\nId0Y=0\r\nId1X=255\r\nId1Y=255\r\n"
              "KNum=3\r\nK0X=10\r\nK0Y=20\r\nK1X=128\r\nK1Y=160\r\nK2X=250\r\nK2Y=240\r\n");
    UCurve bent;
    bent.AddPoint(60, 90, true);
    for (const char* prefix : {"One", "Eq", "Neg", "Short"}) {
        UCurve c = bent;
        EXPECT_FALSE(ReadIniCurve(file(), kSection, prefix, c)) << prefix;
        EXPECT_EQ(c, bent) << prefix;
    }

    // Starts from the bent curve, so being the identity afterwards proves that the read removed
    // the point at (60, 90).
    UCurve id = bent;
    EXPECT_TRUE(ReadIniCurve(file(), kSection, "Id", id));
    EXPECT_TRUE(id.IsIdentity());

    UCurve k;
    EXPECT_TRUE(ReadIniCurve(file(), kSection, "K", k));
    // K runs from x = 10 to x = 250, so a curve need not reach 0 and 255. The default end points
    // must be gone, or the count would exceed 3.
    ASSERT_EQ(k.PointCount(), 3);
    EXPECT_EQ(k.GetPoint(0).x, 10);
    EXPECT_EQ(k.GetPoint(0).y, 20);
    EXPECT_EQ(k.GetPoint(1).x, 128);
    EXPECT_EQ(k.GetPoint(1).y, 160);
    EXPECT_EQ(k.GetPoint(2).x, 250);
    EXPECT_EQ(k.GetPoint(2).y, 240);
}

TEST_F(IniValues, CurveWritesCountAndPoints)
{
    UCurve c;
    // A new curve already has the end points (0, 0) and (255, 255), so this point becomes number 1
    // of three.
    c.AddPoint(100, 150, true);
    WriteIniCurve(file(), kSection, "RedCurve", c);
    EXPECT_EQ(ini.Read(), "[S]\r\nRedCurveNum=3\r\nRedCurve0X=0\r\nRedCurve0Y=0\r\n"
                          "RedCurve1X=100\r\nRedCurve1Y=150\r\nRedCurve2X=255\r\nRedCurve2Y=255\r\n");
    UCurve back;
    EXPECT_TRUE(ReadIniCurve(file(), kSection, "RedCurve", back));
    EXPECT_EQ(back, c);
}

TEST_F(IniValues, ScaleLeadAndLockAreOneOrNot)
{
    // Locked=2 reads as 0, and XMaster values of 0 and 2 both give heightLeads 1. C has no XMaster
    // key, so its group fails.
    ini.Write("[S]\r\nALocked=2\r\nAWidth=150.5\r\nAHeight=75\r\nAUnit=1\r\nAXMaster=0\r\n"
              "BLocked=1\r\nBWidth=1\r\nBHeight=2\r\nBUnit=5\r\nBXMaster=2\r\n"
              "CLocked=1\r\nCWidth=1\r\nCHeight=2\r\nCUnit=5\r\n");
    UScale a;
    EXPECT_TRUE(ReadIniScale(file(), kSection, "A", a));
    EXPECT_EQ(a.locked, 0);
    EXPECT_EQ(a.width, 150.5f);
    EXPECT_EQ(a.height, 75.0f);
    EXPECT_EQ(a.unit, kUnitCm);
    EXPECT_EQ(a.heightLeads, 1);

    UScale b;
    EXPECT_TRUE(ReadIniScale(file(), kSection, "B", b));
    EXPECT_EQ(b.heightLeads, 1);

    UScale c;
    c.width = 33.0f;
    EXPECT_FALSE(ReadIniScale(file(), kSection, "C", c));
    EXPECT_EQ(c.width, 33.0f);
}

TEST_F(IniValues, EveryKindReadsBackWhatItWrote)
{
    UScale s;
    s.locked = 0;
    // Six decimals print this as 12.345678, the digits of the literal, so reading converts back to
    // the same float and the exact comparison holds.
    s.width = 12.345678f;
    s.height = 200.0f;
    s.unit = kUnitMm;
    s.heightLeads = 1;
    WriteIniScale(file(), kSection, "Scale", s);
    WriteIniInt(file(), kSection, "I", -123456);
    WriteIniFloat(file(), kSection, "F", -0.125f);
    // The trailing backslash must survive, since job folders are stored in this form.
    WriteIniString(file(), kSection, "T", "C:\\scans\\");
    UAdjust2 adj;
    adj.Set(-30, 45, 120);
    WriteIniHsl(file(), kSection, "Adjust", adj);
    EXPECT_NE(ini.Read().find("ScaleWidth=12.345678\r\n"), std::string::npos);

    UScale s2;
    int32_t i = 0;
    float f = 0;
    std::string t;
    UAdjust2 adj2;
    EXPECT_TRUE(ReadIniScale(file(), kSection, "Scale", s2));
    EXPECT_TRUE(ReadIniInt(file(), kSection, "I", i));
    EXPECT_TRUE(ReadIniFloat(file(), kSection, "F", f));
    EXPECT_TRUE(ReadIniString(file(), kSection, "T", t));
    EXPECT_TRUE(ReadIniHsl(file(), kSection, "Adjust", adj2));
    EXPECT_EQ(s2, s);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(f, -0.125f);
    EXPECT_EQ(t, "C:\\scans\\");
    EXPECT_EQ(adj2, adj);
}

}  // namespace
