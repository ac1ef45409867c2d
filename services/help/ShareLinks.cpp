/*
 * Turns a share command into a web address and opens it. BuildShareUrl answers an empty string for
 * a foreign command, which HandleShareCommand reports as false, so a caller can offer it any
 * command and go on looking when it declines.
 */
#include "services/help/ShareLinks.h"

#include "base/network/LUrl.h"
#include "base/strings/LString.h"
#include "base/system/LLaunch.h"

namespace {

constexpr char kFacebook[] = "www.facebook.com";
constexpr char kTwitter[] = "twitter.com";
constexpr char kLinkedIn[] = "www.linkedin.com";
constexpr char kFacebookAppId[] = "100000000000000";
constexpr char kMakerFacebookPage[] = "https://www.facebook.com/ostrelsoftware";

}  // namespace

const char* const kProductPageHostPath = "www.ostrelsoftware.example/quorvanta/";

std::string BuildShareUrl(int command) {
  switch (command) {
    case kShareFacebookCommand:
      // The two inner addresses are parameter values, so their "://" is written percent-encoded;
      // this is why the host constants carry no scheme.
      return std::string("https://") + kFacebook + "/v4.0/dialog/share?app_id=" + kFacebookAppId +
             "&display=page&href=https%3A%2F%2F" + kProductPageHostPath + "&redirect_uri=https%3A%2F%2F" + kFacebook;
    case kShareTwitterCommand: {
      LStringLongTemplate<char> status;
      // Encoded because the sentence holds spaces, a colon and a question mark; the page's address
      // follows it unencoded.
      for (const char* p = "I just downloaded Quorvanta Image Converter. Try it here: "; *p; ++p)
        AppendUrlEncodedChar(&status, uint8_t(*p));
      return std::string("https://") + kTwitter + "/?status=" + status.CStr() + kProductPageHostPath;
    }
    case kShareLinkedInCommand:
      return std::string("http://") + kLinkedIn + "/shareArticle?url=" + kProductPageHostPath +
             "&title=Ostrel+Software&mini=true";
    // Already a full address with its scheme, so nothing is added.
    case kLikeOnFacebookCommand: return kMakerFacebookPage;
    default: return "";
  }
}

bool HandleShareCommand(int command) {
  const std::string url = BuildShareUrl(command);
  if (url.empty()) return false;
  OpenUrl(url.c_str());
  return true;
}
