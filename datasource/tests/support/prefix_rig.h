// A rig that attaches nothing in the test program: the scanner comes from the
// prefix's "vesksim.ini", which the stand-ins read when the stack first calls
// them. Attach writes the file (the given scanner object is not used), and
// DetachAll puts back what was there.
#pragma once

#include <prefix_scanners_file.h>

#include "scan_rig.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

class PrefixRig : public ScanRig {
public:
    explicit PrefixRig(const char* transport) : transport_(transport)
    {
        std::ifstream in(path_, std::ios::binary);
        existed_ = in.good();
        if (existed_)
            saved_.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~PrefixRig() override { DetachAll(); }

    void Attach(sim::SimulatedScanner*) override
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            << "[Scanner]\r\nTransport=" << transport_ << "\r\nProduct=Dorvan D-52\r\n";
    }
    void DetachAll() override
    {
        if (existed_)
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << saved_;
        else
            DeleteFileA(path_.c_str());
    }

private:
    const char* transport_;
    const std::string path_ = sim::PrefixScannersPath();
    bool existed_ = false;
    std::string saved_;
};
