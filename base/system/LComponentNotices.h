// The process-wide list of component notices: the licence texts and credits of the outside
// libraries the program uses, collected at start-up and shown by the About box. First texts
// belong to the licence terms, second texts to the credits.
#pragma once

#include <string>

struct LComponentNotice {
  const LComponentNotice* next;
  const char* firstText;   // null or a constant string that lives for the process
  const char* secondText;  // likewise
};

// Pushes a notice at the head of the list (newest first). Safe from any thread. A notice whose
// two texts equal those of one already listed is not added again, so a registration that runs
// twice leaves one entry.
void RegisterComponentNotice(const char* firstText, const char* secondText);

// The newest notice, or null. Nodes are never changed or removed while the process runs, so the
// list can be walked without a lock.
const LComponentNotice* GetComponentNotices();

// Appends every notice, newest first: non-empty first texts to `licence`, non-empty second texts
// to `credits`, each preceded by a separator line when its target already holds text.
void JoinComponentNotices(std::string& licence, std::string& credits);
