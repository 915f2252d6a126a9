// Writes a slide tray as the simulated scanner's glass picture, with its
// truth relative to the picture's top-left: "size W H DPI", then one
// "film" or "empty" line per slot with left top right bottom.
#include <sim/holders.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    constexpr int kDpi = 50;
    sim::holders::SlideTrayOptions o;
    o.kind = sim::holders::SlideTrayKind::DefaultB;
    o.originX = 600;
    o.originY = 1200;
    o.slots.resize(12);
    o.slots[4].empty = true;
    o.slots[7].portrait = true;
    const auto scene = sim::holders::MakeSlideTray(o);
    if (!scene.WriteBmp(dir + "\\tray.bmp", kDpi))
        return 1;
    FILE* truth = std::fopen((dir + "\\tray.txt").c_str(), "w");
    if (!truth)
        return 1;
    std::fprintf(truth, "size %d %d %d\n", scene.PixelWidth(kDpi), scene.PixelHeight(kDpi), kDpi);
    for (const auto& slot : scene.Slots()) {
        const auto r = scene.RelativeToPicture(slot.window);
        std::fprintf(truth, "%s %d %d %d %d\n", slot.empty ? "empty" : "film", r.left, r.top,
                     r.right, r.bottom);
    }
    std::fclose(truth);

    // The other holders as glass pictures too: "other W H" lines.
    sim::holders::StripHolderOptions strip;
    strip.negative = true;
    sim::holders::FrameHolderOptions holder;
    holder.frames.push_back({0, 4.25, 5.5, 30, sim::holders::SlideLook::Normal, false});
    const sim::holders::HolderScene others[] = {sim::holders::MakeStripHolder(strip),
                                                sim::holders::MakeFrameHolder(holder)};
    const char* names[] = {"strip.bmp", "holder.bmp"};
    FILE* sizes = std::fopen((dir + "\\others.txt").c_str(), "w");
    if (!sizes)
        return 1;
    for (int i = 0; i < 2; ++i) {
        if (!others[i].WriteBmp(dir + "\\" + names[i], kDpi))
            return 1;
        std::fprintf(sizes, "%s %d %d\n", names[i], others[i].PixelWidth(kDpi), others[i].PixelHeight(kDpi));
    }
    std::fclose(sizes);
    return 0;
}
