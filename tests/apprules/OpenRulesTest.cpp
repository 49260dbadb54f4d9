/*
 * Checks the open-dialog rules. A path's extension is taken upper-cased and mapped to a show
 * routine. The whole open-filter text is compared with a fixed string. A SWF header's twip bounds
 * are turned into a stage-size text.
 */
#include "OpenRules.h"
#include "SwfFileInfo.h"

#include <gtest/gtest.h>

TEST(OpenRules, DispatchUsesTheUpperCaseExtension)
{
    // Only the file's own extension counts. Letter case does not matter, and a dot in a directory
    // name, as in "/dir.png/readme", gives Unknown. Aliases map to their family: dib to Bmp, pcc
    // to Pcx, win to Targa and rgba to Sgi.
    struct Case { const char* File; TShowRoutine Routine; };
    for (auto c : {Case{"/p/photo.JpG", TShowRoutine::Jpeg}, Case{"a.dib", TShowRoutine::Bmp},
                   Case{"a.pspimage", TShowRoutine::Psp}, Case{"a.Rgba", TShowRoutine::Sgi},
                   Case{"skin.kvskin", TShowRoutine::Skin}, Case{"movie.SWF", TShowRoutine::Swf},
                   Case{"readme", TShowRoutine::Unknown}, Case{"notes.txt", TShowRoutine::Unknown},
                   Case{"/dir.png/readme", TShowRoutine::Unknown}, Case{"a.wbmp", TShowRoutine::Wbmp},
                   Case{"a.pcc", TShowRoutine::Pcx}, Case{"a.win", TShowRoutine::Targa}})
        EXPECT_EQ(ShowRoutineFor(CurrentFileExtOf(c.File)), c.Routine) << c.File;
    // The extension comes back without its dot and upper-cased, and a name without a dot gives an
    // empty text.
    EXPECT_EQ(CurrentFileExtOf("photo.JpG"), "JPG");
    EXPECT_EQ(CurrentFileExtOf("readme"), "");
}

TEST(OpenRules, OpenFilterMatchesTheFixedText)
{
    const std::string expected =
        "All supported types|*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.swf;*.wmf;*.emf;*.ico;*.psd;*.png;*.tga;*.tif;*.tiff;"
        "*.pdd;*.psp;*.pspimage;*.pcx;*.pcc;*.bw;*.rgb;*.rgba;*.sgi;*.cut;*.ppm;*.pgm;*.pbm;*.wbmp;*.dib;*.rle;"
        "*.kvskin|BMP - Windows Bitmap|*.bmp|JPG/JPEG/JPE - Joint Picture Experts Group|*.jpg;*.jpeg;*.jpe|"
        "GIF - Graphics Interchange Format|*.gif|SWF - Shockwave Flash|*.swf|WMF - Windows Metafile|*.wmf|"
        "EMF - Enhanced Windows Metafile|*.emf|ICO - Windows Icon|*.ico|PSD - Photoshop Image|*.psd|"
        "PNG - Portable Network Graphic Images|*.png|TGA/VST/ICB/VDA/WIN - Truevision Image|"
        "*.tga;*.vst;*.icb;*.vda;*.win|TIF - Tagged Image Format|*.tif|TIFF - Tagged Image File Format|*.tiff|"
        "PDD - Photoshop Image|*.pdd|PSP/PSPIMAGE - Paintshop Pro Image|*.psp;*.pspimage|"
        "PCX - ZSoft Paintbrush pcx Images|*.pcx|PCC - ZSoft Paintbrush pcc Images|*.pcc|"
        "BW - SGI black & white Images|*.bw|RGB - SGI true color Images|*.rgb|RGBA - SGI true color Images|*.rgba|"
        "SGI - SGI true color Images|*.sgi|CUT - Dr. Halo Images|*.cut|PPM - Portable Pixelmap|*.ppm|"
        "PGM - Portable Greymap|*.pgm|PBM - Portable Bitmap|*.pbm|WBMP - Wireless Bitmap|*.wbmp|"
        "DIB - Device Independent Bitmap|*.dib|RLE - Run-Length Encoding|*.rle|"
        "KVSKIN - Kestrom Viewer Skin Files|*.kvskin|";
    // The given title becomes the first description. Each entry is a description, a '|' and its
    // patterns, and the whole text ends with a '|'.
    EXPECT_EQ(BuildOpenFilterText("All supported types"), expected);
}

TEST(OpenRules, StageSizeInGeneralFloatForm)
{
    // Value-initialised, so any header field the loop does not set stays zero.
    TSwfHeaderInfo info{};
    struct Case { int Xmin, Xmax, Ymin, Ymax; const char* Text; };
    // Each side is (max - min) / 20, printed without trailing zeros: 11000 gives 550, 6410 gives
    // 320.5, 960 - (-40) = 1000 gives 50, 1 gives 0.05, and 0 - 100 gives -5.
    for (auto c : {Case{0, 11000, 0, 8000, "550x400"}, Case{0, 6410, 0, 4800, "320.5x240"},
                   Case{-40, 960, 0, 20, "50x1"}, Case{0, 1, 0, 3, "0.05x0.15"}, Case{100, 0, 0, 0, "-5x0"}}) {
        info.Xmin = c.Xmin, info.Xmax = c.Xmax, info.Ymin = c.Ymin, info.Ymax = c.Ymax;
        EXPECT_EQ(StageSizeText(info), c.Text);
    }
    // Twips become pixels by dividing by 20 with no rounding, so -41 gives -2.05.
    EXPECT_DOUBLE_EQ(TwipsToPixels(-41), -2.05);
}
