// The uninstaller's log (uninstal.ini): its sections' NumOfFiles/File and
// NumOfItems/Group/Item keys, as the uninstaller reads them. The input is
// the log; "%T%" in it stands for a folder of this run holding the files a
// log lists. The log is gone afterwards, and a file it never names (beside
// that folder) is still there.
#include "fuzz.h"

#include <windows.h>

#include "uninstall.h"

namespace {

using fuzz::Bytes;

std::string g_folder, g_witness;

void Fill(const std::string& path)
{
    fuzz::WriteFileBytes(path, Bytes{'x'});
}

bool Run(const Bytes& input, std::string& why)
{
    const std::string log = fuzz::TextInFolder(input, g_folder);
    CreateDirectoryA(g_folder.c_str(), nullptr);
    CreateDirectoryA((g_folder + "\\sub").c_str(), nullptr);
    for (const char* name : {"\\a.txt", "\\b.txt", "\\sub\\c.txt"})
        Fill(g_folder + name);
    const std::string ini = g_folder + "\\uninstal.ini";
    if (!fuzz::WriteProfileFile(ini, Bytes(log.begin(), log.end()))) {
        why = "cannot write the log";
        return false;
    }
    Uninstall(g_folder + "\\uninstal.exe", ini);
    fuzz::CheckHeap("Uninstall");
    if (GetFileAttributesA(ini.c_str()) != INVALID_FILE_ATTRIBUTES) {
        why = "the log is still there";
        return false;
    }
    if (GetFileAttributesA(g_witness.c_str()) == INVALID_FILE_ATTRIBUTES) {
        why = "a file the log does not name was removed";
        return false;
    }
    return true;
}

Bytes Seed(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    seeds.push_back(Seed("[Setting]\r\nVersion=1.0\r\n"
                         "[Velora]\r\nFile0=%T%\\a.txt\r\nFile1=%T%\\sub\\c.txt\r\nNumOfFiles=2\r\n"
                         "Group0=VeloraScan\r\nItem0=VeloraScan\r\nNumOfItems=1\r\n"
                         "[Uninstaller]\r\nFile0=%T%\\b.txt\r\nFile1=%T%\\uninstal.ini\r\nNumOfFiles=2\r\n"));
    seeds.push_back(Seed("[Guide]\r\nNumOfFiles=3\r\nFile0=%T%\\a.txt\r\nFile2=%T%\\b.txt\r\n"
                         "[Match]\r\nNumOfItems=2\r\nGroup1=VeloraScan\r\nItem1=Guide\r\n"));
    seeds.push_back(Seed("[Auto]\r\nNumOfFiles=-1\r\nFile0=\r\n"));
    seeds.push_back(Seed(""));
    // Fixed fault: a count far beyond the keys the section holds.
    seeds.push_back(Seed("[Velora]\r\nNumOfFiles=2147483647\r\nFile0=%T%\\a.txt\r\n"));
    return seeds;
}

void SetUp()
{
    const std::string base = fuzz::TempPath("uninstall");
    CreateDirectoryA(base.c_str(), nullptr);
    g_folder = base + "\\listed";
    g_witness = base + "\\witness.txt";
    Fill(g_witness);
}

void TearDown()
{
    for (const char* name : {"\\a.txt", "\\b.txt", "\\sub\\c.txt", "\\uninstal.ini"})
        DeleteFileA((g_folder + name).c_str());
    RemoveDirectoryA((g_folder + "\\sub").c_str());
    RemoveDirectoryA(g_folder.c_str());
    DeleteFileA(g_witness.c_str());
    RemoveDirectoryA(g_folder.substr(0, g_folder.find_last_of('\\')).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::Target target{"uninstall", Seeds, Run, SetUp, TearDown};
    target.maxInput = 1 << 13;
    return fuzz::Main(target, argc, argv);
}
