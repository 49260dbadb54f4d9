// write_hostile_metafiles DIR: writes every hostile metafile the tests make into DIR, under the tests' names, for
// bench/scripts/hostile_cpu.py to time the Release tools on.

#include "HostileMetafiles.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

using namespace mftest;

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder, is taken; a wrong count exits with 2, which keeps
    // it apart from the exit code 1 used when a file cannot be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_hostile_metafiles DIR\n");
        return 2;
    }
    // Each entry pairs a file name with a generator from HostileMetafiles.h. A file's bytes are
    // built only when the loop reaches it and are freed at the end of that pass, so only one
    // metafile's bytes are held at a time. The generators' arguments are passed through as the
    // tests use them.
    const std::pair<const char*, std::function<std::vector<uint8_t>()>> files[] = {
        { "wmf_fills_80k.wmf", [] { return WmfFills(80000); } },
        { "emf_fills_60k.emf", [] { return EmfFills(60000); } },
        { "wmf_comb_400k.wmf", [] { return WmfComb(8, 50000); } },
        { "emf_star_400k.emf", [] { return EmfStar(400000); } },
        { "emf_star_4k.emf", [] { return EmfStar(4000); } },
        { "wmf_brushes_140k.wmf", [] { return WmfBrushes(140000); } },
        { "wmf_patterns_10.wmf", [] { return WmfPatterns(10); } },
        { "emf_text_stacked.emf", [] { return EmfStackedText(5, 200); } },
        { "emf_text_stacked_columns.emf", [] { return EmfStackedText(5, 200, 16384, true); } },
        { "emf_crossing_region.emf", [] { return EmfCrossingRegion(); } },
        { "emf_checkerboard_clip.emf", [] { return EmfCheckerboardClip(3000); } },
        { "emf_dotted_clip.emf", [] { return EmfDottedClip(); } },
        { "emf_striped_clip_fills.emf", [] { return EmfStripedClipFills(60000); } },
        { "emf_crossing_clips.emf", [] { return EmfCrossingClips(20); } },
        { "wmf_frame_region.wmf", [] { return WmfRegionDraws(0x0429, 100, 40, 100); } },
        { "emf_fill_region.emf", [] { return EmfRegionDraws(71, 100, 40, 100); } },
        { "wmf_many_fills.wmf", [] { return WmfManyFills(60000, 200); } },
        { "emf_many_fills.emf", [] { return EmfManyFills(60000, 200); } },
        { "emf_dotted_lines_2k.emf", [] { return EmfDottedPolyline(2000); } },
        { "emf_dotted_lines_20k.emf", [] { return EmfDottedPolyline(20000); } },
        { "emf_dotted_wide_lines_2k.emf", [] { return EmfDottedPolyline(2000, 2); } },
        { "emf_wide_bezier_3k.emf", [] { return EmfWideBezier(3001); } },
        { "emf_wide_bezier_100k.emf", [] { return EmfWideBezier(99999); } },
        { "emf_stretchdibits_srcand.emf", [] { return EmfBlits(81, 0x008800C6, kBlitCount, kBlitSide); } },
        { "emf_stretchblt_notsrccopy.emf", [] { return EmfBlits(77, 0x00330008, kBlitCount, kBlitSide); } },
        { "emf_alphablend_half.emf", [] { return EmfBlits(114, 0x00800000, kBlitCount, kBlitSide); } },
        { "emf_transparentblt.emf", [] { return EmfBlits(116, 0x00FFFFFF, kBlitCount, kBlitSide); } },
    };
    for (const auto& [name, make] : files) {
        // The folder must already exist, since fopen does not create it. A DIR given with a
        // trailing slash yields "dir//name", which POSIX paths accept.
        const std::string path = std::string(argv[1]) + "/" + name;
        const std::vector<uint8_t> bytes = make();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // The checks short-circuit in order: open, then a full-length write, then close. The close
        // is checked because buffered bytes are flushed there and that flush can fail.
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "write_hostile_metafiles: cannot write %s\n", path.c_str());
            // The program stops at the first failure; files written before it stay in the folder.
            return 1;
        }
    }
    return 0;
}
