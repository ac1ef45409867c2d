// The control ids of the effect panels built from row recipes, one namespace per panel. Each
// panel's ids follow its header's (the panel itself; its "Enable" box is the next one), and they
// are what the effects dialog's stored layouts and tests name, so they never change.
#pragma once

// A slider row: its label, the slider and the value beside it.
struct QVSliderIds {
  int label, slider, value;
};
// A control with a label of its own (pop-up, number field, colour swatch).
struct QVLabelledIds {
  int label, control;
};

namespace FilterPanelIds {
constexpr int kPanel = 1008, kLink = 1085, kReset = 1086;
constexpr QVLabelledIds kFilter{1010, 1011};
constexpr QVSliderIds kBlackAndWhiteStrength{1012, 1015, 1018};
constexpr QVSliderIds kSepiaStrength{1013, 1016, 1019};
constexpr QVSliderIds kNegativeStrength{1014, 1017, 1020};
constexpr int kVintageBleach = 1021, kVintageVignette = 1025;
constexpr QVSliderIds kColorBoostBrightness{1032, 1033, 1034};
constexpr QVSliderIds kColorBoostStrength{1035, 1036, 1037};
// Sunglow, Redwood, Electric, Aqua and Orchid Light, three ids apart.
constexpr QVSliderIds kFirstSingleStrength{1038, 1039, 1040};
constexpr QVSliderIds kAmberBrightness{1053, 1054, 1055};
constexpr QVSliderIds kAmberStrength{1056, 1057, 1058};
constexpr QVSliderIds kNocturnalBrightness{1059, 1060, 1061};
constexpr QVSliderIds kNocturnalStrength{1062, 1063, 1064};
constexpr int kOldPhoto = 1065;
}  // namespace FilterPanelIds

namespace AutoLevelsPanelIds {
constexpr int kPanel = 1108, kNote = 1110, kLink = 1111, kReset = 1112;
}

namespace VintagePanelIds {
constexpr int kPanel = 1178, kBleach = 1180, kVignette = 1184, kLink = 1191, kReset = 1192;
}

namespace OldPhotoPanelIds {
constexpr int kPanel = 1193, kRows = 1195, kLink = 1215, kReset = 1216;
}

namespace OilPaintPanelIds {
constexpr int kPanel = 1217, kPastel = 1222, kReset = 1223;
constexpr QVSliderIds kBrushSize{1219, 1220, 1221};
}  // namespace OilPaintPanelIds

namespace VignettePanelIds {
constexpr int kPanel = 1224, kReset = 1234;
constexpr QVSliderIds kSize{1226, 1227, 1228};
constexpr QVSliderIds kStrength{1229, 1230, 1231};
constexpr QVLabelledIds kColour{1232, 1233};
}  // namespace VignettePanelIds

namespace AutoFixPanelIds {
constexpr int kPanel = 1235, kReset = 1240;
constexpr QVSliderIds kAmount{1237, 1238, 1239};
}  // namespace AutoFixPanelIds

namespace BrickPanelIds {
constexpr int kPanel = 1241, kRectangular = 1243, kHexagonal = 1244, kReset = 1251;
constexpr QVSliderIds kSize{1245, 1246, 1247};
constexpr QVSliderIds kSpacing{1248, 1249, 1250};
}  // namespace BrickPanelIds

namespace BorderPanelIds {
constexpr int kPanel = 1252, kInnerGroup = 1259, kInnerEnable = 1260, kCornersGroup = 1266,
              kCornersEnable = 1267, kShadow = 1271, kReset = 1272;
constexpr QVSliderIds kWidth{1254, 1255, 1256};
constexpr QVLabelledIds kColour{1257, 1258};
constexpr QVSliderIds kInnerWidth{1261, 1262, 1263};
constexpr QVLabelledIds kInnerColour{1264, 1265};
constexpr QVSliderIds kCornerSize{1268, 1269, 1270};
}  // namespace BorderPanelIds

namespace CartoonPanelIds {
constexpr int kPanel = 1273, kGraphicNovel = 1275, kPoster = 1278, kReset = 1291, kSlowNote = 1293;
constexpr QVLabelledIds kPalette{1276, 1277};
constexpr QVLabelledIds kColours{1279, 1280};
constexpr QVSliderIds kSaturation{1282, 1283, 1284};
constexpr QVSliderIds kEdgeStrength{1285, 1286, 1287};
constexpr QVSliderIds kDetail{1288, 1289, 1290};
}  // namespace CartoonPanelIds

namespace SharpenPanelIds {
constexpr int kPanel = 1295, kAdvanced = 1300, kReset = 1310;
constexpr QVSliderIds kAmount{1297, 1298, 1299};
constexpr QVLabelledIds kAdvancedAmount{1301, 1302};
constexpr QVLabelledIds kRadius{1304, 1305};
constexpr QVLabelledIds kNoiseSuppression{1307, 1308};
}  // namespace SharpenPanelIds

// The temperature panel is an adjustment panel whose slider comes first.
namespace TemperaturePanelIds {
constexpr QVSliderIds kTemperature{1314, 1313, 1315};
}

namespace SaturationPanelIds {
constexpr int kPanel = 1335, kPreventOversaturation = 1340, kReset = 1341;
constexpr QVSliderIds kSaturation{1337, 1338, 1339};
}  // namespace SaturationPanelIds

namespace PixelatePanelIds {
constexpr int kPanel = 1350, kReset = 1355;
constexpr QVSliderIds kStrength{1352, 1353, 1354};
}  // namespace PixelatePanelIds

namespace UnblurPanelIds {
constexpr int kPanel = 1356, kNetwork = 1358, kSharpen = 1359, kSlowNote = 1364, kAdvanced = 1371,
              kReset = 1381;
constexpr QVSliderIds kDeblurAmount{1365, 1366, 1367};
constexpr QVSliderIds kSharpenAmount{1368, 1369, 1370};
constexpr QVLabelledIds kAdvancedAmount{1372, 1373};
constexpr QVLabelledIds kRadius{1375, 1376};
constexpr QVLabelledIds kNoiseSuppression{1378, 1379};
}  // namespace UnblurPanelIds

namespace NoiseReductionPanelIds {
constexpr int kPanel = 1382, kReset = 1390;
constexpr QVSliderIds kAmount{1384, 1385, 1386};
constexpr QVSliderIds kSmoothing{1387, 1388, 1389};
}  // namespace NoiseReductionPanelIds

namespace RotatePanelIds {
constexpr int kPanel = 1426, kReset = 1429, kLeft = 1430, kRight = 1431, kHalfTurn = 1432;
constexpr QVLabelledIds kAngle{1427, 1428};
}  // namespace RotatePanelIds

namespace FlipPanelIds {
constexpr int kPanel = 1433, kHorizontal = 1434, kVertical = 1435, kReset = 1436;
}
