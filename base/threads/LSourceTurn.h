// One reader of a source file at a time across the process: the batch's conversion of a file, the
// preview's decode of it and Combine's pages take turns rather than decoding it at once, so that a
// huge picture or a hostile document costs the window what it costs the command line, and a
// document's page is drawn by one page-drawing process at a time.
#pragma once

#include <string>

class LProgressHandler;

class LSourceTurn {
 public:
  // Waits until nobody else in the process holds path's turn, then holds it; the wait ends early
  // when progress is cancelled (the turn is then not held). A null progress waits as long as it
  // takes.
  LSourceTurn(const std::string& path, LProgressHandler* progress);
  ~LSourceTurn();
  LSourceTurn(const LSourceTurn&) = delete;
  LSourceTurn& operator=(const LSourceTurn&) = delete;

  bool Held() const { return held; }

 private:
  std::string path;
  bool held = false;
};
