// The rows of the main window's command table: for each command (or range of commands) what it
// does and when it is enabled. Each family declares its own rows; MainWindowCommandIndex.h puts
// them together.
#pragma once

#include <cstdint>
#include <span>

#include "app/main_window/MainWindowControlState.h"

struct QVMainParts;

// A handler takes the window's parts and the command (one handler serves a range of commands, or a
// button and its menu twin).
using MainCommandHandler = void (*)(QVMainParts& parts, int command);
using QVEnabledRule = bool (*)(const QVControlStateInput& in);

// Where a command's enabled state shows.
enum QVCommandPlace : uint8_t { kPlaceMenu = 1, kPlaceToolbar = 2, kPlaceControl = 4 };

struct QVMainCommand {
  int32_t first, last;
  // Null: a part acts on it (the conversion's outcome, ASCII art, the effects).
  MainCommandHandler handle;
  // Null: the command's enabled state is not the table's to set.
  QVEnabledRule enabled;
  uint8_t places;
  // Null: the state is always set; else only while this holds (items that may be absent).
  QVEnabledRule present;
};

// The enabled rules that several families share.
namespace QVEnabled {
inline bool Always(const QVControlStateInput&) { return true; }
inline bool HasRows(const QVControlStateInput& in) { return in.rows >= 1; }
inline bool OneSelected(const QVControlStateInput& in) { return in.selected == 1; }
inline bool AnySelected(const QVControlStateInput& in) { return in.selected >= 1; }
inline bool NotAllSelected(const QVControlStateInput& in) { return in.selected < in.rows; }
}  // namespace QVEnabled

// A family of commands (conversion, files, output, effects, settings, tools, print and e-mail,
// web pages): the rows it owns, each with what the command does and when it is enabled.
struct QVCommandFamily {
  const char* name;
  std::span<const QVMainCommand> commands;
};


// The window's own rows: what belongs to no family (the window's readiness, the preview's steps).
const QVCommandFamily& WindowOwnCommands();
