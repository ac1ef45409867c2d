// One message as an e-mail dialog hands it to a sending route.
#pragma once

#include <cstdint>

struct EmailJob {
  const char* recipients = "";  // addresses separated by commas
  const char* subject = "";
  const char* body = "";  // never null
  const char* const* attachmentPaths = nullptr;
  uint64_t attachmentCount = 0;
  char sender[260] = {};  // "Email"/"ReplyToEmail" when the job was filled
};
