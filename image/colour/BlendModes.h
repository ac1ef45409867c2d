// Blend modes of watermarks and colour effects: a base pixel and a blend pixel (bytes B, G, R, A
// as pixel format 0 holds them) combined under an opacity byte into a colour word 0xAARRGGBB.
// Modes 1 to 10 compute a result colour per channel and mix it with the base by BlendNormal;
// the result keeps the base's alpha.
#pragma once

#include <cstdint>

enum : int {
  BlendModeNormalWithAlpha = 0,
  BlendModeMultiply = 1,
  BlendModeColorBurn = 2,
  BlendModeScreen = 3,
  BlendModeAdd = 4,
  BlendModeOverlay = 5,
  BlendModeSoftLight = 6,
  BlendModeLinearLight = 7,
  BlendModeColor = 8,
  BlendModeColorDodge = 9,
  BlendModeNormal = 10,
};

// Any other mode gives opaque black.
uint32_t BlendPixels(int mode, const uint8_t base[4], const uint8_t blend[4], int opacity);

// All four channels mixed, alpha included, with no shortcut at opacity 0.
uint32_t BlendNormalWithAlpha(const uint8_t base[4], const uint8_t blend[4], int opacity);
// Modes 1 and 8 scale the opacity by the blend pixel's alpha.
uint32_t BlendMultiply(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendColorBurn(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendScreen(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendAdd(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendOverlay(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendSoftLight(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendLinearLight(const uint8_t base[4], const uint8_t blend[4], int opacity);
// The blend's hue, its chroma reduced as the luma difference demands, the base's luma.
uint32_t BlendColor(const uint8_t base[4], const uint8_t blend[4], int opacity);
uint32_t BlendColorDodge(const uint8_t base[4], const uint8_t blend[4], int opacity);
// Opacity 0 returns the base unchanged.
uint32_t BlendNormal(const uint8_t base[4], const uint8_t blend[4], int opacity);

// ((blend x weight + base x (255 - weight)) x 257 + 257) >> 16, one byte.
int BlendChannel(int base, int blend, int weight);
// (a x b) >> 8.
int MultiplyChannel(int a, int b);
