// Every feature flag the program asks, named by what it turns on. A code flag is four
// characters; a pair flag has an on token and an off token. The codes and tokens are what the
// settings store records, so they never change; code elsewhere names the flag, never its code.
#pragma once

#include "base/settings/LFeatureFlags.h"

// Ties each compile-time constant to the stored identifier that answers for it, and turns a
// question about a flag into a lookup in the feature flag store. A caller hands a constant from
// the Features namespace to IsFeatureOn, and the constant's type alone picks the overload, so the
// caller needn't know which kind of flag it holds. The constants are inline constexpr: all files
// that include them share one object per flag, ready before any run-time initialisation. No answer
// is cached here, so every question reaches the lookup again.
struct LFeatureCode {
  const char* code;
};
// Both members are plain string pointers, so the compiler accepts them in either order; the on
// token has to come first, because IsFeatureOn passes them on by position. A pair written with one
// string would still compile, with a null offToken.
struct LFeaturePair {
  const char* onToken;
  const char* offToken;
};

// IsFeatureOn(Features::kPreviewTabs) becomes IsSVarCodeOn("Ic2f"). A bare string doesn't convert
// to either struct, so passing a code directly fails to compile and callers are kept to the named
// constants.
inline bool IsFeatureOn(LFeatureCode flag) { return IsSVarCodeOn(flag.code); }
// The lookup receives both tokens, not just the on one: kScaleUnits is asked as
// IsSVarOn("QUORVANTAScaleunitson", "QUORVANTAScaleunitsoff"). Moving a flag between the two
// struct types leaves its callers unchanged but sends the question to the other lookup.
inline bool IsFeatureOn(LFeaturePair flag) { return IsSVarOn(flag.onToken, flag.offToken); }

namespace Features {

// The main window.
inline constexpr LFeatureCode kEmptyListArea{"FHoe"};
inline constexpr LFeatureCode kOneRowLayout{"Htpd"};
inline constexpr LFeatureCode kPreviewTabs{"Ic2f"};
inline constexpr LFeatureCode kPreviewStepsThroughSelection{"DRBj"};
inline constexpr LFeatureCode kCompressButton{"Rfle"};
inline constexpr LFeatureCode kDescriptiveFormatNames{"Ewdj"};
inline constexpr LFeatureCode kPopularFormatsSection{"UTfg"};
inline constexpr LFeatureCode kJpegAndJpgAsOneFormat{"Pz6f"};
inline constexpr LFeatureCode kApngOutput{"OVJf"};
inline constexpr LFeatureCode kHtml5Output{"OElj"};
inline constexpr LFeatureCode kAsciiArt{"ZTUj"};
// This flag, kConvertToVector and kVectorizeButton have separate codes and are looked up
// separately; nothing here makes one imply another, so code that depends on two of them must ask
// both.
inline constexpr LFeatureCode kVectorization{"J9sc"};
inline constexpr LFeatureCode kConvertToVector{"SJke"};
inline constexpr LFeatureCode kPrintDropDown{"Pb4l"};
inline constexpr LFeatureCode kVectorizeButton{"INdk"};
inline constexpr LFeatureCode kEffectsTab{"Iwld"};
inline constexpr LFeatureCode kMoreEffectsMenu{"Oqwk"};
inline constexpr LFeatureCode kHomeEffectsMenu{"NFye"};
inline constexpr LFeatureCode kLargerWelcomePicture{"BISf"};
inline constexpr LFeatureCode kFileListContextMenus{"A01b"};
inline constexpr LFeatureCode kAutoFixNameInFileList{"OZyW"};
inline constexpr LFeatureCode kSameFolderAsOriginalWording{"Xpaf"};
inline constexpr LFeatureCode kCompressionWording{"TQXg"};
inline constexpr LFeatureCode kEmailSettings{"DFWk"};
inline constexpr LFeatureCode kOfferEmail{"Uizj"};
inline constexpr LFeatureCode kOverwriteWithNewName{"Rzfg"};
inline constexpr LFeatureCode kCompressAndReduceChoices{"Josi"};
// In each pair of this namespace the two tokens share one stem and differ only in the ending, here
// "on" against "off" after "QUORVANTARecentfiles". The ending is part of the literal and nothing
// appends it, so a new pair must spell out both strings in full.
inline constexpr LFeaturePair kRecentFiles{"QUORVANTARecentfileson", "QUORVANTARecentfilesoff"};
inline constexpr LFeaturePair kOutputFolderPullDown{"QUORVANTAOutputfolderpdlon",
                                                    "QUORVANTAOutputfolderpdloff"};
inline constexpr LFeaturePair kOutputFormatOnTop{"QUORVANTAOutputformattopon",
                                                 "QUORVANTAOutputformattopoff"};
inline constexpr LFeaturePair kNewOutputFolderLabel{"QUORVANTANewoutdirlabelon",
                                                    "QUORVANTANewoutdirlabeloff"};
inline constexpr LFeaturePair kSetOutputFolderCaption{"QUORVANTASetoutfolderon",
                                                      "QUORVANTASetoutfolderoff"};
inline constexpr LFeaturePair kRemoveDropDown{"QUORVANTARemovedropdownon",
                                              "QUORVANTARemovedropdownoff"};
inline constexpr LFeaturePair kRemoveBackgroundButton{"QUORVANTARemovebgtbon",
                                                      "QUORVANTARemovebgtboff"};
// The 2 belongs to the stem and stands before the ending in both tokens. Changing it in one of
// them would leave two strings that no longer form a pair.
inline constexpr LFeaturePair kShowOutputFileSize{"QUORVANTAShowoutfilesize2on",
                                                  "QUORVANTAShowoutfilesize2off"};
inline constexpr LFeaturePair kBigFileInfo{"QUORVANTABigfileinfoon", "QUORVANTABigfileinfooff"};
inline constexpr LFeaturePair kAllFilesFilterFirst{"QUORVANTAAllfilesfilteron",
                                                   "QUORVANTAAllfilesfilteroff"};
inline constexpr LFeaturePair kAppliedEffectNames{"QUORVANTAAppliedefxnameon",
                                                  "QUORVANTAAppliedefxnameoff"};
inline constexpr LFeaturePair kNewEmailDialog{"QUORVANTANewemaildlgon", "QUORVANTANewemaildlgoff"};

// The tabbed toolbar.
inline constexpr LFeatureCode kCharacterSizedToolbar{"Dfsj"};
inline constexpr LFeatureCode kToolbarChevron{"Uyza"};

// Effects and the effects window.
inline constexpr LFeatureCode kAutoFixEffect{"F3oc"};
inline constexpr LFeatureCode kBorderEffect{"CC9k"};
inline constexpr LFeatureCode kBrickEffect{"GUwf"};
inline constexpr LFeatureCode kColorCurvesEffect{"Nxmh"};
inline constexpr LFeatureCode kContrastEffect{"Diph"};
inline constexpr LFeatureCode kExposureEffect{"Ho1b"};
inline constexpr LFeatureCode kNoiseReductionEffect{"THda"};
inline constexpr LFeatureCode kPixelateEffect{"I03b"};
inline constexpr LFeatureCode kSharpenEffect{"HZDh"};
inline constexpr LFeatureCode kTemperatureEffect{"R4hj"};
inline constexpr LFeatureCode kUnblurEffect{"Qrmh"};
// Separate from kAutoFixEffect: that flag is asked with "F3oc" and this one with "IYjb", so either
// can be on without the other.
inline constexpr LFeatureCode kAutoFixNamedEnhance{"IYjb"};
inline constexpr LFeatureCode kResizeAspectControls{"Qt7i"};
inline constexpr LFeatureCode kResizeAutoChoice{"VJwh"};
inline constexpr LFeatureCode kRotateButtons{"Poei"};
inline constexpr LFeatureCode kEnableStateKeptOnReset{"Wara"};
inline constexpr LFeatureCode kWatermarkRotation{"EREl"};
inline constexpr LFeatureCode kHalfOpaqueWatermark{"MBNe"};
inline constexpr LFeatureCode kCropFollowsResize{"ROba"};
inline constexpr LFeaturePair kOilPaintEffect{"QUORVANTAOilpaintfilteron",
                                              "QUORVANTAOilpaintfilteroff"};
inline constexpr LFeaturePair kApplyEffectsChoice{"QUORVANTAApplyefxchoiceon",
                                                  "QUORVANTAApplyefxchoiceoff"};
inline constexpr LFeaturePair kEffectsPreviewChoice{"QUORVANTAEfxpreviewchoiceon",
                                                    "QUORVANTAEfxpreviewchoiceoff"};
inline constexpr LFeaturePair kNewAddEffectsButtonName{"QUORVANTANewaddeffectsbuttonnameon",
                                                       "QUORVANTANewaddeffectsbuttonnameoff"};
inline constexpr LFeaturePair kScaleUnits{"QUORVANTAScaleunitson", "QUORVANTAScaleunitsoff"};
// On means hidden here: IsFeatureOn returning true asks for the scale controls to be left out, so
// code that shows them has to negate the answer.
inline constexpr LFeaturePair kHideScaleControls{"QUORVANTAHideefxscalectrlson",
                                                 "QUORVANTAHideefxscalectrlsoff"};
inline constexpr LFeaturePair kDynamicWatermarkText{"QUORVANTADynamicwtextv2on",
                                                    "QUORVANTADynamicwtextv2off"};
inline constexpr LFeaturePair kActiveTitleBar{"QUORVANTASettitlebaractiveon",
                                              "QUORVANTASettitlebaractiveoff"};

// The settings and tool windows.
inline constexpr LFeatureCode kLongPaperList{"MLqc"};
inline constexpr LFeatureCode kFitPaperFirst{"AKob"};
inline constexpr LFeatureCode kVectorArtTracingDefault{"SKEf"};
inline constexpr LFeatureCode kDragToReorderHint{"PEnh"};
inline constexpr LFeaturePair kQualityPresetsPullDown{"QUORVANTAQualitypdlon",
                                                      "QUORVANTAQualitypdloff"};
// The stem's spelling, "settngv2", is the same in both tokens and is part of the identifier;
// tidying it would ask about a different flag.
inline constexpr LFeaturePair kPdfCombineSettings{"QUORVANTAPdfcombinesettngv2on",
                                                  "QUORVANTAPdfcombinesettngv2off"};
// The stem doesn't follow the constant's name, so a search for one won't find the other. Renaming
// the constant is harmless to the lookup, which sees only the strings.
inline constexpr LFeaturePair kPromotionLink{"QUORVANTABrondelziplinkon",
                                             "QUORVANTABrondelziplinkoff"};

// The batch.
inline constexpr LFeatureCode kMultiPageChoice{"L7rg"};

// Services.
inline constexpr LFeatureCode kSurveyAfterFirstRun{"FG5h"};

// Encoder settings.
inline constexpr LFeaturePair kPngNewCompressionText{"QUORVANTAPngnewcompressiontxtv2on",
                                                     "QUORVANTAPngnewcompressiontxtv2off"};
// Asked apart from kPngNewCompressionText, with its own two tokens; the answer for one says
// nothing about the other.
inline constexpr LFeaturePair kPngReplaceText{"QUORVANTAPngreplacetxton",
                                              "QUORVANTAPngreplacetxtoff"};

}  // namespace Features
