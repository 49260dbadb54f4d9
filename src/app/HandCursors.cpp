/*
 * Builds the picture view's hand cursors from character pictures and falls back to the arrow
 * otherwise. Each picture is turned into a 32 x 32 monochrome colour image and a mask of the same
 * size. The two bitmaps become a QCursor with one shared hot spot. The cursors are rebuilt on
 * every call.
 */
#include "HandCursors.h"

#include <QBitmap>
#include <QImage>

namespace {

// '#' black, 'o' white, ' ' transparent.
constexpr const char* kOpenHand[] = {
    "        ##        ",
    "    ## #oo###     ",
    "   #oo##oo#oo#    ",
    "   #oo##oo#oo# #  ",
    "    #oo#oo#oo##o# ",
    "    #oo#oo#oo#oo# ",
    "  ## #oooooooo#oo#",
    " #oo##ooooooooooo#",
    " #ooo#oooooooooo# ",
    "  #oooooooooooooo# ",
    "   #ooooooooooooo#",
    "   #oooooooooooo# ",
    "    #ooooooooooo# ",
    "    #oooooooooo#  ",
    "     #ooooooooo#  ",
    "      #oooooooo#  ",
    "      #oooooooo#  ",
    "      ##########  ",
};

// Its first four rows are blank, so this hand sits lower in the same 18-row frame and shares the
// open hand's hot spot.
constexpr const char* kGrabbingHand[] = {
    "                  ",
    "                  ",
    "                  ",
    "                  ",
    "     ## ## ##     ",
    "    #oo#oo#oo##   ",
    "    #ooooooooo#o# ",
    "   ##oooooooooooo#",
    "  #oo#ooooooooooo#",
    "  #oooooooooooooo#",
    "   #ooooooooooooo#",
    "   #oooooooooooo# ",
    "    #ooooooooooo# ",
    "    #oooooooooo#  ",
    "     #ooooooooo#  ",
    "      #oooooooo#  ",
    "      #oooooooo#  ",
    "      ##########  ",
};

// Each row is read up to its NUL, so the rows need not have equal lengths. rowCount sets how many
// rows are drawn from the top of the image.
QCursor MakeCursor(const char* const* rows, int rowCount)
{
    // Index 1 is black in both images: a black bit is colour1 of the bitmap, which a cursor shows as black and
    // its mask as opaque.
    QImage colour(32, 32, QImage::Format_Mono), mask(32, 32, QImage::Format_Mono);
    // Both images get the same two-entry colour table and start all 0. That is white in the colour
    // image and transparent in the mask, so any pixel no row reaches stays transparent.
    for (QImage* image : { &colour, &mask }) {
        image->setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
        image->fill(0);
    }
    for (int y = 0; y < rowCount; ++y)
        for (int x = 0; rows[y][x] != 0; ++x) {
            if (rows[y][x] == ' ')
                continue;
            // A '#' becomes colour 1 with mask 1, which shows black. Every other non-blank
            // character becomes colour 0 with mask 1, which shows white.
            colour.setPixel(x, y, rows[y][x] == '#' ? 1 : 0);
            mask.setPixel(x, y, 1);
        }
    // The hot spot is (8, 15) for both hands.
    return QCursor(QBitmap::fromImage(colour), QBitmap::fromImage(mask), 8, 15);
}

} // namespace

QCursor ScreenCursor(TScreenCursor cursor)
{
    // crDefault and any value outside the enum give the arrow.
    switch (cursor) {
    case crOpenHand:
        return MakeCursor(kOpenHand, int(std::size(kOpenHand)));
    case crGrabbingHand:
        return MakeCursor(kGrabbingHand, int(std::size(kGrabbingHand)));
    case crDefault:
        break;
    }
    return QCursor(Qt::ArrowCursor);
}
