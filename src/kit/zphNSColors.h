// The user interface's named colours: the 140 CSS Color Module Level 3
// names (each colour once; of the two spellings of the greys only "gray",
// except lightGrey) and transparent, each as name() with alpha 1 and
// nameWithAlpha(a). Components are the CSS 8-bit values divided by 255 to
// six decimal places.
//
//   painter.fillRect(r, zphNSColors::goldWithAlpha(0.5));
#pragma once

#include <QColor>

// The table: name, red, green, blue (0-255), alpha (0 or 1).
#define ZPH_NSCOLORS(ZPH_COLOR) \
    ZPH_COLOR(orangeRed, 255, 69, 0, 1) \
    ZPH_COLOR(limeGreen, 50, 205, 50, 1) \
    ZPH_COLOR(springGreen, 0, 255, 127, 1) \
    ZPH_COLOR(blanchedAlmond, 255, 235, 205, 1) \
    ZPH_COLOR(mediumBlue, 0, 0, 205, 1) \
    ZPH_COLOR(sandyBrown, 244, 164, 96, 1) \
    ZPH_COLOR(paleVioletRed, 219, 112, 147, 1) \
    ZPH_COLOR(bisque, 255, 228, 196, 1) \
    ZPH_COLOR(gainsboro, 220, 220, 220, 1) \
    ZPH_COLOR(royalBlue, 65, 105, 225, 1) \
    ZPH_COLOR(orange, 255, 165, 0, 1) \
    ZPH_COLOR(indianRed, 205, 92, 92, 1) \
    ZPH_COLOR(gold, 255, 215, 0, 1) \
    ZPH_COLOR(powderBlue, 176, 224, 230, 1) \
    ZPH_COLOR(burlyWood, 222, 184, 135, 1) \
    ZPH_COLOR(azure, 240, 255, 255, 1) \
    ZPH_COLOR(oliveDrab, 107, 142, 35, 1) \
    ZPH_COLOR(mediumSeaGreen, 60, 179, 113, 1) \
    ZPH_COLOR(green, 0, 128, 0, 1) \
    ZPH_COLOR(slateBlue, 106, 90, 205, 1) \
    ZPH_COLOR(olive, 128, 128, 0, 1) \
    ZPH_COLOR(blueViolet, 138, 43, 226, 1) \
    ZPH_COLOR(snow, 255, 250, 250, 1) \
    ZPH_COLOR(navy, 0, 0, 128, 1) \
    ZPH_COLOR(mediumVioletRed, 199, 21, 133, 1) \
    ZPH_COLOR(dimGray, 105, 105, 105, 1) \
    ZPH_COLOR(floralWhite, 255, 250, 240, 1) \
    ZPH_COLOR(crimson, 220, 20, 60, 1) \
    ZPH_COLOR(darkSalmon, 233, 150, 122, 1) \
    ZPH_COLOR(mintCream, 245, 255, 250, 1) \
    ZPH_COLOR(darkGreen, 0, 100, 0, 1) \
    ZPH_COLOR(mediumSpringGreen, 0, 250, 154, 1) \
    ZPH_COLOR(oldLace, 253, 245, 230, 1) \
    ZPH_COLOR(darkSlateBlue, 72, 61, 139, 1) \
    ZPH_COLOR(indigo, 75, 0, 130, 1) \
    ZPH_COLOR(cornflowerBlue, 100, 149, 237, 1) \
    ZPH_COLOR(fireBrick, 178, 34, 34, 1) \
    ZPH_COLOR(midnightBlue, 25, 25, 112, 1) \
    ZPH_COLOR(honeydew, 240, 255, 240, 1) \
    ZPH_COLOR(papayaWhip, 255, 239, 213, 1) \
    ZPH_COLOR(darkBlue, 0, 0, 139, 1) \
    ZPH_COLOR(ghostWhite, 248, 248, 255, 1) \
    ZPH_COLOR(darkOrchid, 153, 50, 204, 1) \
    ZPH_COLOR(mediumAquamarine, 102, 205, 170, 1) \
    ZPH_COLOR(thistle, 216, 191, 216, 1) \
    ZPH_COLOR(ivory, 255, 255, 240, 1) \
    ZPH_COLOR(blue, 0, 0, 255, 1) \
    ZPH_COLOR(lightCyan, 224, 255, 255, 1) \
    ZPH_COLOR(aliceBlue, 240, 248, 255, 1) \
    ZPH_COLOR(red, 255, 0, 0, 1) \
    ZPH_COLOR(goldenrod, 218, 165, 32, 1) \
    ZPH_COLOR(saddleBrown, 139, 69, 19, 1) \
    ZPH_COLOR(yellow, 255, 255, 0, 1) \
    ZPH_COLOR(lightBlue, 173, 216, 230, 1) \
    ZPH_COLOR(purple, 128, 0, 128, 1) \
    ZPH_COLOR(lightSteelBlue, 176, 196, 222, 1) \
    ZPH_COLOR(lightYellow, 255, 255, 224, 1) \
    ZPH_COLOR(cyan, 0, 255, 255, 1) \
    ZPH_COLOR(lemonChiffon, 255, 250, 205, 1) \
    ZPH_COLOR(darkMagenta, 139, 0, 139, 1) \
    ZPH_COLOR(lightSeaGreen, 32, 178, 170, 1) \
    ZPH_COLOR(violet, 238, 130, 238, 1) \
    ZPH_COLOR(white, 255, 255, 255, 1) \
    ZPH_COLOR(wheat, 245, 222, 179, 1) \
    ZPH_COLOR(mediumOrchid, 186, 85, 211, 1) \
    ZPH_COLOR(paleGoldenrod, 238, 232, 170, 1) \
    ZPH_COLOR(hotPink, 255, 105, 180, 1) \
    ZPH_COLOR(dodgerBlue, 30, 144, 255, 1) \
    ZPH_COLOR(peru, 205, 133, 63, 1) \
    ZPH_COLOR(lightSkyBlue, 135, 206, 250, 1) \
    ZPH_COLOR(lightPink, 255, 182, 193, 1) \
    ZPH_COLOR(darkRed, 139, 0, 0, 1) \
    ZPH_COLOR(lightGrey, 211, 211, 211, 1) \
    ZPH_COLOR(turquoise, 64, 224, 208, 1) \
    ZPH_COLOR(deepSkyBlue, 0, 191, 255, 1) \
    ZPH_COLOR(sienna, 160, 82, 45, 1) \
    ZPH_COLOR(lavenderBlush, 255, 240, 245, 1) \
    ZPH_COLOR(darkGoldenrod, 184, 134, 11, 1) \
    ZPH_COLOR(silver, 192, 192, 192, 1) \
    ZPH_COLOR(antiqueWhite, 250, 235, 215, 1) \
    ZPH_COLOR(chartreuse, 127, 255, 0, 1) \
    ZPH_COLOR(rosyBrown, 188, 143, 143, 1) \
    ZPH_COLOR(yellowGreen, 154, 205, 50, 1) \
    ZPH_COLOR(tomato, 255, 99, 71, 1) \
    ZPH_COLOR(black, 0, 0, 0, 1) \
    ZPH_COLOR(chocolate, 210, 105, 30, 1) \
    ZPH_COLOR(paleGreen, 152, 251, 152, 1) \
    ZPH_COLOR(pink, 255, 192, 203, 1) \
    ZPH_COLOR(darkSlateGray, 47, 79, 79, 1) \
    ZPH_COLOR(slateGray, 112, 128, 144, 1) \
    ZPH_COLOR(aquamarine, 127, 255, 212, 1) \
    ZPH_COLOR(gray, 128, 128, 128, 1) \
    ZPH_COLOR(seaGreen, 46, 139, 87, 1) \
    ZPH_COLOR(coral, 255, 127, 80, 1) \
    ZPH_COLOR(mistyRose, 255, 228, 225, 1) \
    ZPH_COLOR(forestGreen, 34, 139, 34, 1) \
    ZPH_COLOR(maroon, 128, 0, 0, 1) \
    ZPH_COLOR(mediumTurquoise, 72, 209, 204, 1) \
    ZPH_COLOR(orchid, 218, 112, 214, 1) \
    ZPH_COLOR(lightGreen, 144, 238, 144, 1) \
    ZPH_COLOR(brown, 165, 42, 42, 1) \
    ZPH_COLOR(whiteSmoke, 245, 245, 245, 1) \
    ZPH_COLOR(lightGoldenrodYellow, 250, 250, 210, 1) \
    ZPH_COLOR(darkViolet, 148, 0, 211, 1) \
    ZPH_COLOR(darkTurquoise, 0, 206, 209, 1) \
    ZPH_COLOR(lime, 0, 255, 0, 1) \
    ZPH_COLOR(lightSalmon, 255, 160, 122, 1) \
    ZPH_COLOR(darkSeaGreen, 143, 188, 143, 1) \
    ZPH_COLOR(darkKhaki, 189, 183, 107, 1) \
    ZPH_COLOR(steelBlue, 70, 130, 180, 1) \
    ZPH_COLOR(peachPuff, 255, 218, 185, 1) \
    ZPH_COLOR(magenta, 255, 0, 255, 1) \
    ZPH_COLOR(salmon, 250, 128, 114, 1) \
    ZPH_COLOR(darkCyan, 0, 139, 139, 1) \
    ZPH_COLOR(greenYellow, 173, 255, 47, 1) \
    ZPH_COLOR(beige, 245, 245, 220, 1) \
    ZPH_COLOR(lavender, 230, 230, 250, 1) \
    ZPH_COLOR(cadetBlue, 95, 158, 160, 1) \
    ZPH_COLOR(darkGray, 169, 169, 169, 1) \
    ZPH_COLOR(lawnGreen, 124, 252, 0, 1) \
    ZPH_COLOR(seashell, 255, 245, 238, 1) \
    ZPH_COLOR(skyBlue, 135, 206, 235, 1) \
    ZPH_COLOR(aqua, 0, 255, 255, 1) \
    ZPH_COLOR(deepPink, 255, 20, 147, 1) \
    ZPH_COLOR(paleTurquoise, 175, 238, 238, 1) \
    ZPH_COLOR(lightSlateGray, 119, 136, 153, 1) \
    ZPH_COLOR(plum, 221, 160, 221, 1) \
    ZPH_COLOR(mediumPurple, 147, 112, 219, 1) \
    ZPH_COLOR(navajoWhite, 255, 222, 173, 1) \
    ZPH_COLOR(linen, 250, 240, 230, 1) \
    ZPH_COLOR(transparent, 0, 0, 0, 0) \
    ZPH_COLOR(khaki, 240, 230, 140, 1) \
    ZPH_COLOR(darkOrange, 255, 140, 0, 1) \
    ZPH_COLOR(teal, 0, 128, 128, 1) \
    ZPH_COLOR(fuchsia, 255, 0, 255, 1) \
    ZPH_COLOR(lightCoral, 240, 128, 128, 1) \
    ZPH_COLOR(cornsilk, 255, 248, 220, 1) \
    ZPH_COLOR(tan, 210, 180, 140, 1) \
    ZPH_COLOR(moccasin, 255, 228, 181, 1) \
    ZPH_COLOR(darkOliveGreen, 85, 107, 47, 1) \
    ZPH_COLOR(mediumSlateBlue, 123, 104, 238, 1)

struct zphNSColors {
    // Components as the palette makes them: v / 255 to six decimals.
    static double component(int v);
#define ZPH_DECLARE_COLOR(name, r, g, b, a) \
    static QColor name();                   \
    static QColor name##WithAlpha(double alpha);
    ZPH_NSCOLORS(ZPH_DECLARE_COLOR)
#undef ZPH_DECLARE_COLOR
};
